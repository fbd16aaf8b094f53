#include "platform/console/local_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/console/console_stream.h"
#include "platform/console/terminal_console.h"
#include "platform/same_file.h"

namespace tarvelin::platform {

namespace {

std::unique_ptr<Console> OpenNamedTerminal(const char* path) {
  UniqueFd terminal(open(path, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!terminal) return nullptr;
  const int fd = terminal.get();
  return TerminalConsole::Open(fd, fd, std::move(terminal));
}

// The process's own terminal on standard output; the keys from standard input when it is the
// same terminal, otherwise from the terminal opened anew.
std::unique_ptr<Console> OpenOwnTerminal() {
  if (isatty(STDIN_FILENO) && SameFile(STDIN_FILENO, STDOUT_FILENO))
    return TerminalConsole::Open(STDOUT_FILENO, STDIN_FILENO);
  const char* name = ttyname(STDOUT_FILENO);
  UniqueFd keyboard(name ? open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC) : -1);
  const int in_fd = keyboard.get();
  return TerminalConsole::Open(STDOUT_FILENO, in_fd, std::move(keyboard));
}

}  // namespace

std::unique_ptr<Console> OpenLocalConsole(const ConsoleChoice& choice) {
  const char* named = choice.get_env ? choice.get_env("TARVELIN_CONSOLE") : nullptr;
  if (named && *named) {
    if (std::strcmp(named, "none") == 0) return std::make_unique<HeadlessConsole>();
    // The console stream as bytes on standard output, whatever it is: a log of the session.
    if (std::strcmp(named, "stdout") == 0) return std::make_unique<StreamConsole>(STDOUT_FILENO);
    // A tty that cannot be opened leaves the door without a local console rather than
    // drawing on something it was not given.
    if (auto console = OpenNamedTerminal(named)) return console;
    return std::make_unique<HeadlessConsole>();
  }
  if (choice.line_on_stdio) return std::make_unique<HeadlessConsole>();
  if (isatty(STDOUT_FILENO)) {
    if (auto console = OpenOwnTerminal()) return console;
  }
  // A file or pipe (the BBS's log, as hosts start doors): nobody watches it, so it gets no copy
  // of the session unless TARVELIN_CONSOLE=stdout asks for one.
  return std::make_unique<HeadlessConsole>();
}

Console& DeferredConsole::Get() const {
  if (!opened_) {
    opened_ = OpenLocalConsole(choice_);
    if (rebound_) opened_->RebindStandardOutput();
  }
  return *opened_;
}

void DeferredConsole::RebindStandardOutput() {
  rebound_ = true;
  if (opened_) opened_->RebindStandardOutput();
}

void DeferredConsole::LineOnStandardOutput() {
  const char* named = choice_.get_env ? choice_.get_env("TARVELIN_CONSOLE") : nullptr;
  // A tty named for the console is the sysop's own, not standard output.
  const bool on_stdout = !named || !*named || std::strcmp(named, "stdout") == 0;
  if (!on_stdout) return;
  choice_.line_on_stdio = true;
  choice_.get_env = nullptr;  // from here on the console is headless, whatever was named
  if (opened_) {
    opened_->Restore();
    opened_ = std::make_unique<HeadlessConsole>();
    if (rebound_) opened_->RebindStandardOutput();
  }
}

}  // namespace tarvelin::platform
