// The nodelist search application: its run modes, the search dialogue and result lines, the
// banner and help texts, and the visiting-sysop update. One Application runs once per call
// from the BBS; it talks to the caller only through the door kit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "doorkit/kit.h"
#include "doorkit/text.h"
#include "nodelist/nodelist.h"

namespace tarvelin::app {

using nodelist::NodelistEntry;
using nodelist::NodelistFile;
using nodelist::NodelistRecord;

enum class SearchField { kNone, kName, kCity, kNode, kPhone, kBaud };

// Private.Nod: systems (net/node texts) whose result lines are hidden.
struct PrivateNodes {
  static constexpr std::size_t kMaxEntries = 100;
  std::vector<doorkit::Text<255>> entries;
  bool Contains(std::string_view net_node) const;
};

class Application {
 public:
  explicit Application(doorkit::DoorKit& kit) : kit_(kit) {}

  // The entry: picks the run mode from the parameters (without the program name) and runs it.
  // Returns for exit code 0; other ends leave through platform::Halt.
  void Run(const std::vector<std::string>& params);

  // ---- Run modes ----
  void RunSearchMode();
  void RunVisitorMode(std::string_view address);

  // ---- Configuration and nodelist ----
  void OpenNodelist();
  ProgramConfig& config() { return config_; }
  NodelistFile& nodelist() { return *nodelist_; }

  // ---- Search session and result line ----
  void SearchSession();
  void WriteResultLine();
  static doorkit::Text255 PadRight(std::string_view text, std::size_t width);

  // ---- Banner, help and instructions ----
  void ShowBanner();
  void ShowInstructions();
  void ShowHelp();

  // ---- Visiting-sysop verification ----
  void ReadCallerRecord();
  bool LookUpAddress(std::string_view address);
  void ReportVisitorResult(bool found);
  void ApplyVisitorRights();
  void SetVisitorSecurity();
  void ApplyFlagMasks();
  void WriteCallerRecord();

  // Search state shared by the session, the result line and the entry.
  doorkit::Text<30> SearchText;
  std::int16_t ResultLineCount = 0;
  bool HeaderPending = true;
  bool NoMatchYet = true;
  char ContinueAnswer = 'Y';
  doorkit::Text<24> NodeText, NetText, BaudText;
  doorkit::Text255 AddressText;
  SearchField search_field = SearchField::kNone;
  // Private.Nod, read at the first result line of the run (empty when the file is not there).
  std::optional<PrivateNodes> private_nodes;

  // Visitor mode.
  doorkit::ExitInfoRecord CallerRecord;
  std::optional<platform::RecordFile> CallerRecordFile;
  doorkit::Text255 VisitorAddressParameter;  // parameter 2 as the BBS passed it

 private:
  doorkit::DoorKit& kit_;
  ProgramConfig config_;
  std::optional<NodelistFile> nodelist_;
};

}  // namespace tarvelin::app
