// The nodelist search application: its run modes and the visiting-sysop update. One
// Application runs once per call from the BBS; the search dialogue (app/search.h) and the
// banner and help (app/banner.h) are its parts. It talks to the caller only through the kit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "app/visitor.h"
#include "doorkit/exitinfo.h"
#include "doorkit/kit.h"
#include "doorkit/text.h"
#include "nodelist/nodelist.h"

namespace tarvelin::app {

using nodelist::NodelistEntry;
using nodelist::NodelistFile;
using nodelist::NodelistRecord;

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
  // TARVELIN.CFG, or the start-up failure (see LoadConfig), the caller told.
  void LoadConfiguration();
  void OpenNodelist();
  ProgramConfig& config() { return config_; }
  NodelistFile& nodelist() { return *nodelist_; }

 private:
  // The caller's one line after a start-up failure, for the mode chosen.
  const char* UnavailableText() const;
  void TellCaller();

  doorkit::DoorKit& kit_;
  ProgramConfig config_;
  bool config_read_ = false;
  bool visitor_mode_ = false;
  std::optional<NodelistFile> nodelist_;
};

}  // namespace tarvelin::app
