// tarvelin: the door. Run in the node's directory holding TARVELIN.CFG, with no parameters
// (nodelist search) or "/V" and a FidoNet address (visiting-sysop verification); "--version"
// and "--help" print their text and end before anything else is set up, as does "--check"
// with its findings.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/check.h"
#include "app/command_line.h"
#include "doorkit/exit_codes.h"
#include "doorkit/kit.h"
#include "platform/clock.h"
#include "platform/console/local_console.h"
#include "platform/end_report.h"
#include "platform/line/line_drivers.h"
#include "platform/program_end.h"
#include "platform/syslog_report.h"
#include "platform/termination.h"
#include "platform/waiter.h"

namespace {

// Blocks of 32 KiB and more (directory listings, line and file buffers) come from mappings of
// their own and go back to the system when freed, and the heap grows by what is asked for
// alone, rather than leaving touched pages scattered over the heap of a door that then waits
// for a caller's keys for minutes. Set before any static object allocates (the C++ runtime's
// own among them), so that their blocks are laid out the same way.
__attribute__((constructor(101))) void ShapeTheHeap() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024);
  mallopt(M_TOP_PAD, 0);
}

const char* GetEnv(const char* name) {
  return std::getenv(name);
}

// The kit's services on the real system: the clock, the waiter and the console, the
// environment, notices kept off the caller's line, and the caller's line as its port names it.
tarvelin::doorkit::KitServices RealServices(
    tarvelin::platform::DeferredConsole* console, tarvelin::platform::RealClock* clock,
    tarvelin::platform::PollWaiter* waiter, const std::vector<int>& caller_line_fds,
    const tarvelin::platform::InheritedDescriptors& inherited) {
  using namespace tarvelin;
  doorkit::KitServices services;
  services.console = console;
  services.clock = clock;
  services.waiter = waiter;
  services.get_env = GetEnv;
  services.notice = [caller_line_fds](const std::string& text) {
    // Before the line is open standard error may already be the caller's terminal or socket
    // (ENiGMA, inetd): a notice goes there only when it is neither standard input nor output.
    std::vector<int> fds = caller_line_fds;
    fds.insert(fds.end(), {STDIN_FILENO, STDOUT_FILENO});
    platform::WriteNotice(text, fds);
  };
  services.open_line = [console, &inherited](int port, std::string_view drop_file_line) {
    const std::string line_name = platform::LineNameForPort(port, GetEnv, drop_file_line);
    // Before the line takes standard output, the local console gives it up.
    if (platform::LineUsesStandardOutput(line_name)) console->LineOnStandardOutput();
    // A line that cannot be opened has no carrier: the session ends as a lost carrier would
    // (exit code 1), and the line's LossReason says which line and why. The caller's character
    // set (TARVELIN_CHARSET) is the kit's to choose: it may ask the caller's terminal.
    return platform::OpenLine(line_name, &inherited);
  };
  return services;
}

// Says how the session ended, in the same words, in the door log, on standard error (never on
// the caller's line) and, where standard error is the caller's line, in syslog; gives the
// sysop's terminal back. The exit code.
int ReportEnd(const tarvelin::platform::ProgramEnd& end, tarvelin::doorkit::DoorKit& kit,
              tarvelin::platform::DeferredConsole* console, std::vector<int> caller_line_fds) {
  using namespace tarvelin;
  // The end's own reason, or, when it gave none, what the table of endings says of its code.
  const int code = end.code();
  const std::string words = doorkit::EndWords(end, kit.door_log().session_started());
  kit.door_log().SessionEnd(code, words);
  // The last screen is drawn and the sysop's terminal given back whatever happened before; a
  // console that can no longer be written to must not turn a finished session into a crash.
  try {
    console->Refresh();
  } catch (...) {
  }
  console->Restore();
  if (platform::Line* line = kit.line()) caller_line_fds.push_back(line->PollFd());
  // A normal end leaves no line on standard error.
  const bool quiet = code == doorkit::kExitNormal && end.reason().empty();
  platform::WriteEndReport(code, quiet ? std::string() : words, caller_line_fds);
  // Unless the door log has it.
  const char* door_log = GetEnv("TARVELIN_LOG");
  platform::SyslogEndReport(platform::EndReportLine(code, quiet ? std::string() : words),
                            caller_line_fds, door_log != nullptr && *door_log != '\0');
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarvelin;
  // Before the door opens anything of its own: only these can be the caller's line.
  const platform::InheritedDescriptors inherited = platform::InheritedDescriptors::Snapshot();
  std::vector<std::string> params(argv + 1, argv + argc);
  if (const auto text = app::InformationRequest(params)) {
    // Before the console is opened: nothing is cleared, no terminal mode is changed. A text
    // that cannot be written ends with the I/O error number of a failed write.
    const bool written = std::fwrite(text->data(), 1, text->size(), stdout) == text->size();
    return written && std::fflush(stdout) == 0 ? 0 : 101;
  }
  // The sysop's check of a node directory: before the console, the kit or the line.
  if (app::IsCheckRequest(params)) return app::RunCheck(params, stdout);
  platform::InstallTerminationHandlers();

  // The console is chosen before the drop file names the port, so standard output counts as
  // the line when the line named for this run, or (without one) any COM port's line, uses it.
  // The same rule, from the same choice of line, keeps our diagnostics off the caller's line.
  const std::vector<int> caller_line_fds = platform::CallerLineDescriptors(GetEnv);
  platform::ConsoleChoice choice;
  choice.get_env = GetEnv;
  choice.line_on_stdio = platform::IsCallerLine(STDOUT_FILENO, caller_line_fds);

  platform::RealClock clock;
  platform::PollWaiter waiter;
  platform::DeferredConsole console(choice);
  doorkit::DoorKit kit(RealServices(&console, &clock, &waiter, caller_line_fds, inherited));

  const platform::ProgramEnd end = platform::RunProgram(
      [&] {
        kit.DoorKitStart();
        app::Application application(kit);
        application.Run(params);
      },
      [&] {
        platform::DisableTerminationChecks();
        kit.DoorExitHandler();
      });
  return ReportEnd(end, kit, &console, caller_line_fds);
}
