// Runs the built door as a BBS would: in a node directory, with the caller's line on a socket
// (handed over as a descriptor) or on a pty as standard input and output, and plays the caller.
// Everything the caller receives is kept so that tests can compare the whole byte stream.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin::testing {

enum class CallerLine {
  kSocket,    // a socketpair; the door gets it as descriptor 3 (TARVELIN_LINE=fd:3 by default)
  kPtyStdio,  // a pty slave as the door's stdin and stdout (TARVELIN_LINE=stdio), left cooked
  // a socketpair as standard input, output and error, as inetd hands a connection over
  // (TARVELIN_LINE=stdio)
  kSocketStdio,
  kNone,  // no caller: stdin /dev/null
};

struct DoorOptions {
  std::string directory;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // added to a clean environment
  CallerLine line = CallerLine::kSocket;
  bool set_line_env = true;  // set TARVELIN_LINE to match the line
  // With a socket line: the door's standard input and output are a pty of their own, the
  // sysop's terminal, whose output is collected (terminal_output) and whose modes can be read.
  bool sysop_terminal = false;
  // A descriptor of the test's own as the door's standard output (a pipe nobody reads), in
  // place of the file that console_output() reads; -1 for that file.
  int stdout_fd = -1;
  // Likewise for standard error (a pipe, as a BBS's log), in place of the file that
  // error_output() reads.
  int stderr_fd = -1;
  // The door's file size limit in bytes (RLIMIT_FSIZE, as "ulimit -f" sets it); -1 for none.
  long long file_size_limit = -1;
  // Run as this account (user and group id) rather than the test's own; -1 for the test's.
  int uid = -1, gid = -1;
  // Keys the caller typed before the door was started (written to the line before the fork).
  std::string typed_before_start;
  // The program started: a host's wrapper script or a copy of the door; empty for the built
  // door.
  std::string program;
};

// The options with the local console's stream copied to standard output (the file that
// console_output() reads): without TARVELIN_CONSOLE=stdout a door whose standard output is a
// file writes nothing there.
inline DoorOptions WithConsoleCopy(DoorOptions o) {
  o.env["TARVELIN_CONSOLE"] = "stdout";
  return o;
}

// Has o run the door as another account (uid and gid; run as root, tests use "nobody") from a
// copy of the door in dir, which is opened to others (rwxr-xr-x): the build tree may lie where
// that account cannot reach it. Empty when done; otherwise why that account cannot reach dir
// either (a directory above it closed to others, as root's home is).
std::string RunAsFromCopy(DoorOptions* o, const std::string& dir, int uid, int gid);

class DoorProcess {
 public:
  explicit DoorProcess(const DoorOptions& options);
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Reads what the door sends until the text has arrived after the position of the last
  // WaitFor (or the start); false on timeout or when the line closes first.
  bool WaitFor(std::string_view text, int timeout_ms = 10000);
  // Reads until the door closes the line or the timeout passes.
  void ReadToEnd(int timeout_ms = 10000);
  void Send(std::string_view keys);
  // The caller hangs up: closes our side of the line.
  void HangUp();
  void Signal(int sig);
  // Waits for the door to end; the exit code, or -1 (and the door is killed) on timeout, or
  // 128 + signal when a signal ended it.
  int Wait(int timeout_ms = 15000);
  // Ends the session as a caller does at the search prompt (Q and Enter) and waits for the
  // door's exit code.
  int Quit(int timeout_ms = 15000) {
    Send("q\r");
    return Wait(timeout_ms);
  }

  const std::string& received() const { return received_; }
  // What the door wrote to standard output (the local console stream) when that was not the
  // line, and to standard error.
  std::string console_output() const;
  std::string error_output() const;
  pid_t pid() const { return pid_; }
  // What the door drew on the sysop's terminal so far, and that terminal's side for tcgetattr.
  std::string terminal_output();
  int terminal_fd() const { return terminal_slave_; }
  // The sysop's terminal's modes before the door was started (it may set its own at once).
  const termios& terminal_modes_at_start() const { return terminal_modes_at_start_; }
  // Keys typed on the sysop's keyboard.
  void TypeOnTerminal(std::string_view keys);
  int caller_fd() const { return fd_; }

 private:
  bool ReadSome(int timeout_ms);

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string received_;
  std::size_t mark_ = 0;
  std::string out_path_, err_path_;
  int exit_code_ = -2;
  int terminal_master_ = -1, terminal_slave_ = -1;
  termios terminal_modes_at_start_{};
  std::string terminal_;
};

// Node directories for end-to-end runs.
std::string Cfg(std::string_view quickbbs_path, std::string_view nodelist_path = "",
                char node = '1', std::string_view sysop = "Joe Sysop", char continue_prompt = 'N',
                std::string_view security = "50",
                std::vector<std::string> masks = {"XnX-n---", "nnnnnnnn", "nnnnnnnn", "nnnnnnnn"});
std::string Dorinfo(std::string_view com_port, std::string_view first = "JOHN",
                    std::string_view last = "SMITH", std::string_view location = "DALLAS, TX",
                    std::string_view graphics = "1", std::string_view security = "100",
                    std::string_view minutes = "45", std::string_view baud = "2400 BAUD,N,8,1",
                    std::string_view end = "\r\n");

}  // namespace tarvelin::testing
