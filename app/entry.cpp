// The entry: chooses the run mode from the command line and runs it in the fixed order of
// start-up steps. A start-up failure (TARVELIN.CFG or QNL_DAT.BBS that cannot be opened, a
// QNL_DAT.BBS that is no compiled nodelist) ends with the I/O error number of the failed open
// or kExitNotANodelist, never as a normal end; where the caller's line can be known, the caller
// is told in one line first, which names no path and no error.
#include <array>
#include <cstdlib>

#include "app/app.h"
#include "app/banner.h"
#include "app/command_line.h"
#include "app/search.h"
#include "doorkit/exit_codes.h"
#include "doorkit/file_end.h"
#include "platform/program_end.h"

namespace tarvelin::app {

using namespace doorkit::colour;

const char* Application::UnavailableText() const {
  return visitor_mode_
             ? "The visiting sysop check is not available just now; the sysop has been told."
             : "The nodelist search is not available just now; the sysop has been told.";
}

void Application::TellCaller() {
  if (config_read_) {
    kit_.TellCallerBeforeSession(true, config_.QuickBbsPath.view(), config_.NodeNumber,
                                 UnavailableText(), doorkit::kLastLineMs);
    return;
  }
  // Without TARVELIN.CFG the host's TARVELIN_DROP still names the drop files, DORINFO1.DEF the
  // one of them that hosts write.
  const char* drop = std::getenv("TARVELIN_DROP");
  const bool known = drop != nullptr && *drop != '\0';
  kit_.TellCallerBeforeSession(known, known ? drop : "", '1', UnavailableText(),
                               doorkit::kLastLineMs);
}

void Application::LoadConfiguration() {
  config_ = LoadConfig(kit_.console(), [this] { TellCaller(); });
  config_read_ = true;
}

void Application::Run(const std::vector<std::string>& params) {
  const std::size_t count = params.size();
  if (count == 1 || count == 2) {
    if (params[0] != "/V" && params[0] != "/v") {
      // No mode: stop at once, exit code 0, and say so on standard error (a mistyped --version
      // or a menu entry with the wrong parameters would otherwise leave no trace at all).
      platform::Halt(doorkit::kExitNormal, UnknownArgumentsReason(params));
    }
    RunVisitorMode(count == 2 ? std::string_view(params[1]) : std::string_view());
    return;
  }
  RunSearchMode();  // no parameters, or three and more
}

void Application::OpenNodelist() {
  doorkit::Text255 name(config_.NodelistPath.view());
  name.Append("QNL_DAT.BBS");
  // Only read: a list that the door's account may read but not write opens.
  platform::OpenFailure failure;
  auto file = platform::RecordFile::Open(name.view(), platform::Access::kReadOnly, &failure);
  if (!file) {
    StartupFailure(kit_.console(), "QNL_DAT.BBS not found! Check the configuration file.",
                   failure.IoErrorNumber(), failure.Message("cannot open the nodelist"),
                   [this] { TellCaller(); });
  }
  // A text nodelist or an archive copied in place of the compiled one would otherwise be shown
  // to callers as lines of garbage: it is named, on the local console, standard error and the
  // log, and the door stops with its own code, the caller told as for a missing nodelist.
  std::array<std::uint8_t, nodelist::kNotCompiledHeadSize> head{};
  const std::size_t got = doorkit::OrEnd(file->ReadSome(head));
  if (const auto what = nodelist::NotACompiledNodelist(std::span(head).first(got))) {
    const std::string path = platform::ShownPath(name.view());
    doorkit::OrEnd(file->Close());
    StartupFailure(kit_.console(), "QNL_DAT.BBS " + *what, doorkit::kExitNotANodelist,
                   path + " " + *what, [this] { TellCaller(); });
  }
  doorkit::OrEnd(file->Seek(0));
  nodelist_.emplace(std::move(*file));
}

void Application::RunSearchMode() {
  kit_.door_log().Begin("search");
  LoadConfiguration();
  OpenNodelist();
  kit_.console().RebindStandardOutput();
  kit_.StartDoorSession(config_.QuickBbsPath.view(), config_.NodeNumber);
  kit_.door_log().SessionStart(kit_.session(), config_.NodeNumber);
  ShowBanner(kit_, config_.SysopName);
  ShowInstructions(kit_);
  kit_.NewLine();
  kit_.WriteCrLf(kBlack, kWhite, kSteady, "You can stop the list by striking a key at any time");
  SearchDialogue search(kit_, config_, *nodelist_);
  do search.SearchSession();
  while (!(search.SearchText() == "Q"));
  kit_.NewLine();
  kit_.NewLine();
  kit_.WriteCrLf(kBlack, kLightRed, kSteady, "Thanks for using Tarvelin !");
  kit_.WriteCrLf(kBlack, kLightGray, kSteady, "");
  doorkit::OrEnd(nodelist_->Close());
}

void Application::RunVisitorMode(std::string_view address) {
  kit_.door_log().Begin("visitor");
  visitor_mode_ = true;
  LoadConfiguration();
  OpenNodelist();
  kit_.console().RebindStandardOutput();
  kit_.StartDoorSession(config_.QuickBbsPath.view(), config_.NodeNumber);
  kit_.door_log().SessionStart(kit_.session(), config_.NodeNumber);
  VisitorMode(kit_, config_, *nodelist_, address).Run();
  doorkit::OrEnd(nodelist_->Close());
}

}  // namespace tarvelin::app
