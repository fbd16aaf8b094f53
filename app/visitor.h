// Visitor mode: the visiting-sysop verification. The caller's FidoNet address is looked up in
// the nodelist; when some record carries exactly that address, the caller's security level and
// flags in EXITINFO.BBS are set as the configuration prescribes. The mode keeps its own copy of
// the caller's record and its own open EXITINFO.BBS, apart from the kit's; the application
// (app.h) starts the session and hands it the configuration and the open nodelist.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/config.h"
#include "doorkit/exitinfo.h"
#include "doorkit/kit.h"
#include "doorkit/text.h"
#include "nodelist/nodelist.h"
#include "platform/files/dos_file.h"

namespace tarvelin::app {

class VisitorMode {
 public:
  // address: parameter 2 as the BBS passed it.
  VisitorMode(doorkit::DoorKit& kit, const ProgramConfig& config, nodelist::NodelistFile& nodelist,
              std::string_view address);

  // The whole mode, once the caller's session has started: reads the caller's record, shows
  // the banner, looks the address up, reports and updates, closes the record.
  void Run();

  // ---- Its steps ----
  void ReadCallerRecord();
  bool LookUpAddress(std::string_view address);
  void ReportVisitorResult(bool found);
  void ApplyVisitorRights();
  void SetVisitorSecurity();
  void ApplyFlagMasks();
  void WriteCallerRecord();
  void CloseCallerRecord();

  // The caller's record as read (and as updated so far).
  doorkit::ExitInfoRecord& caller_record() { return caller_record_; }
  // The zone:net/node text of the nodelist record looked at last.
  std::string_view address_text() const { return address_text_.view(); }

 private:
  doorkit::DoorKit& kit_;
  const ProgramConfig& config_;
  nodelist::NodelistFile& nodelist_;
  doorkit::Text255 address_;
  doorkit::Text255 address_text_;
  doorkit::ExitInfoRecord caller_record_;
  std::optional<platform::RecordFile> caller_record_file_;
  std::int32_t configured_security_ = -1;  // line 8 as a number, once it has been read
};

}  // namespace tarvelin::app
