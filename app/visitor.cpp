#include "app/visitor.h"

#include "app/banner.h"
#include "doorkit/exit_codes.h"
#include "doorkit/file_end.h"
#include "doorkit/helpers.h"
#include "platform/end_report.h"
#include "platform/files/io_error.h"
#include "platform/program_end.h"

namespace tarvelin::app {

using namespace doorkit::colour;
using nodelist::NodelistRecord;

VisitorMode::VisitorMode(doorkit::DoorKit& kit, const ProgramConfig& config,
                         nodelist::NodelistFile& nodelist, std::string_view address)
    : kit_(kit), config_(config), nodelist_(nodelist), address_(address) {}

void VisitorMode::Run() {
  ReadCallerRecord();
  ShowBanner(kit_, config_.SysopName);
  ReportVisitorResult(LookUpAddress(address_.view()));
  CloseCallerRecord();
}

void VisitorMode::CloseCallerRecord() {
  doorkit::OrEnd(caller_record_file_->Close());
}

void VisitorMode::ReadCallerRecord() {
  if (kit_.session().ExitInfoInMemory) {
    // The host writes no EXITINFO.BBS (or the one there is stale, an earlier caller's, which
    // the session does not use), so it reads nothing of this caller's back: a visiting sysop's
    // rights cannot be given here. The caller is told so in one line; the sysop reads why.
    kit_.WriteCrLf(kBlack, kLightRed, kSteady,
                   "The visiting sysop check is not available on this BBS.");
    // Some hosts draw their menu in the millisecond the door ends: the line stays until the
    // caller presses a key, for a few seconds at most.
    kit_.AwaitKeyWithin(doorkit::kLastLineMs);
    platform::Halt(doorkit::kExitNormal,
                   kit_.session().ExitInfoStale
                       ? "visitor mode: the EXITINFO.BBS there is stale, an earlier caller's, not "
                         "this caller's record, so no visiting sysop's rights can be written to it"
                       : "visitor mode: the BBS writes no EXITINFO.BBS, so it reads no visiting "
                         "sysop's rights back");
  }
  // The directory is used as the configuration gives it: it has to end with its separator (or
  // be empty for the current directory).
  doorkit::Text255 name(config_.QuickBbsPath.view());
  name.Append("EXITINFO.BBS");
  platform::OpenFailure failure;
  auto file = platform::RecordFile::Open(name.view(), platform::Access::kReadWrite, &failure);
  if (!file) {
    StartupFailure(kit_.console(),
                   "EXITINFO.BBS not found!  Please check the QuickBBS Path in your TARVELIN.CFG "
                   "file.",
                   doorkit::kExitNormal, failure.Message("visitor mode: cannot open"));
  }
  caller_record_file_.emplace(std::move(*file));
  doorkit::OrEnd(caller_record_file_->Read(caller_record_.bytes));
}

bool VisitorMode::LookUpAddress(std::string_view address) {
  address_text_.Clear();
  bool found = false;
  nodelist_.Rewind();
  // Zone default: an address without any ":" is taken to be in zone 1. (The DOS door looked
  // only for a colon as the second character, so an address of a zone of 10 or more, 21:1/100,
  // became 1:21:1/100 and was never found.)
  doorkit::Text255 wanted;
  if (address.find(':') == std::string_view::npos) wanted = "1:";
  wanted.Append(address);
  // Every record is read, even after a match; the comparison is of texts.
  while (!nodelist_.AtEnd()) {
    nodelist_.ReadNext();
    const NodelistRecord& r = nodelist_.current();
    char buf[24];
    address_text_ = doorkit::DecimalText(r.Zone(), buf);
    address_text_.Append(':');
    address_text_.Append(doorkit::DecimalText(r.Net(), buf));
    address_text_.Append('/');
    address_text_.Append(doorkit::DecimalText(r.Node(), buf));
    if (address_text_ == wanted) found = true;
  }
  return found;
}

void VisitorMode::ReportVisitorResult(bool found) {
  const doorkit::ExitInfoRecord before = caller_record_;
  kit_.NewLine();
  kit_.WriteNoCrLf(kBlack, kLightBlue, kSteady, "Your Net/Node number ");
  kit_.WriteNoCrLf(kBlack, kLightCyan, kSteady, address_.view());
  if (found) {
    kit_.WriteCrLf(kBlack, kLightBlue, kSteady, " has been found!");
    kit_.WriteCrLf(kBlack, kLightBlue, kSteady,
                   "Your flag and/or security is now update as a visiting Sysop");
  } else {
    kit_.WriteCrLf(kBlack, kLightBlue, kSteady, " has not been found!");
    kit_.WriteCrLf(kBlack, kLightBlue, kSteady,
                   "If you want to get your flag and/or security as a visiting SysOp");
    kit_.WriteCrLf(kBlack, kLightBlue, kSteady,
                   "Please leave a message to the SysOp and give more information");
    kit_.WriteCrLf(kBlack, kLightBlue, kSteady, "about your BBS. Phone number,etc...");
  }
  kit_.NewLine();
  kit_.PauseForKey("Press a key to continue", kWhite);
  if (found) ApplyVisitorRights();
  kit_.door_log().VisitorCheck(address_.view(), found, before, caller_record_,
                               found ? configured_security_ : -1);
}

void VisitorMode::ApplyVisitorRights() {
  SetVisitorSecurity();
  ApplyFlagMasks();
  WriteCallerRecord();
}

void VisitorMode::SetVisitorSecurity() {
  std::int32_t value = 0;
  // A negative setting is refused like a letter: stored as a 16-bit level, -1 would become
  // 65535, the highest level there is, from a typo.
  if (!doorkit::WholeNumberValue(config_.VisitorSecurity.view(), &value) || value < 0) {
    // Local console only, in this order: bell, light red, clear, the line.
    platform::Console& console = kit_.console();
    console.WriteStandardOutput("\a");
    SetLightRedText(console);
    console.ClrScr();
    console.WriteStandardOutput(
        "Invalid caracter in security level. Please check TARVELIN.CFG\r\n");
    platform::Halt(doorkit::kExitNormal, "visitor security level \"" +
                                             std::string(config_.VisitorSecurity.view()) +
                                             "\" in " + platform::ShownPath("TARVELIN.CFG") +
                                             " (line 8) is not a number from 0 to 99");
  }
  // A visiting sysop is never demoted: a caller whose own level is above the configured one
  // keeps it (the flag masks still apply as configured).
  configured_security_ = value;
  const std::uint16_t configured = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value));
  if (caller_record_.Security() < configured) caller_record_.SetSecurity(configured);
}

void VisitorMode::ApplyFlagMasks() {
  for (int set = 0; set < 4; ++set) {
    const std::string_view mask = config_.VisitorFlags[static_cast<std::size_t>(set)].view();
    const std::uint8_t old_flags = caller_record_.Flags(set);
    std::uint8_t flags = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      const std::uint8_t bit = static_cast<std::uint8_t>(1u << k);
      // Character k of the mask decides flag k + 1: X or x sets it, n keeps it, anything else
      // clears it. A mask shorter than eight characters keeps the flags beyond its end, so a
      // short line in the configuration never takes flags away that it does not mention.
      const char c = k < mask.size() ? mask[k] : 'n';
      if (c == 'X' || c == 'x' || (c == 'n' && (old_flags & bit) != 0)) flags |= bit;
    }
    caller_record_.SetFlags(set, flags);
  }
}

void VisitorMode::WriteCallerRecord() {
  // Only the first 476 bytes are rewritten, in place: a longer file keeps its tail.
  doorkit::OrEnd(caller_record_file_->Seek(0));
  doorkit::OrEnd(caller_record_file_->Write(caller_record_.bytes));
}

}  // namespace tarvelin::app
