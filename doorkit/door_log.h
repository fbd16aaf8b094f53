// The door log: with TARVELIN_LOG naming a file, the door appends one line per event to it,
// for the sysop to read later: the start of the caller's session, every search, every visitor
// check and the end with its exit code. Every line begins with the local date and time, the
// node and the process id, so the doors of all nodes can share one file:
//
//   2025-03-07 21:14:05 node 1 pid 4242: start: search mode, caller "John Smith", port COM1
//       ("38400 BAUD,N,8,1")
//   2025-03-07 21:14:19 node 1 pid 4242: search: name "HARBOR", 25 hits
//   2025-03-07 21:15:02 node 1 pid 4242: end: exit 0, normal end
//
// (one line each). Text that comes from outside (names, search strings, addresses) is quoted,
// with every byte outside printable ASCII written as \xNN and ", \, $ and ` behind a
// backslash, so nothing in it can forge a line, end its quotes, reach the terminal of someone
// reading the log, or run as a command in a script that puts the quoted text in a shell's
// double quotes ("$(...)" is logged as "\$(...)"). A line that cannot be written is dropped:
// the log never ends a session or holds it up. A symbolic link in the log's place is followed
// only when it is the door's own account's or root's (append_file.h). Without the variable (or with
// it empty) nothing is written at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/exitinfo.h"
#include "doorkit/session.h"
#include "platform/clock.h"

namespace tarvelin::doorkit {

class DoorLog {
 public:
  // path empty: no log. A relative path is taken from the current directory now, so a later
  // change of directory does not move the log.
  void Open(std::string_view path, platform::Clock* clock);
  bool enabled() const { return !path_.empty(); }

  // The run mode was chosen ("search" or "visitor"): from here on the end of the run is
  // logged. A command line that chooses no mode logs nothing.
  void Begin(std::string_view mode);
  // The caller's session has started from the drop files. The log names the node by the number
  // a drop file of the run gives (DOOR32.SYS, DOOR.SYS: the session's DropFileNode), or else by
  // node, the node's character in the DORINFO file's name (line 4 of TARVELIN.CFG).
  void SessionStart(const DoorSession& session, char node);
  // Before a session: the node a drop file names (read for a start-up failure's notice), so the
  // lines that follow carry it. An empty name changes nothing.
  void NameNode(std::string_view node);
  // How a search ended: at the end of the nodelist, by the caller's "N" to a question, or cut
  // short by the end of the program (a hang-up, the time limit; the end line says which).
  enum class SearchEnd { kComplete, kStoppedByCaller, kCutShort };
  // A search has ended: the field searched ("Name", "City", ...), the search text and the
  // number of matching systems found until then.
  void Search(std::string_view field, std::string_view text, long hits, SearchEnd end);
  // A visitor check: the address as the BBS passed it, found or not, and the caller's record
  // before and after the update (the same when nothing was changed); configured is the
  // configured visitor level that was weighed against the caller's, or -1 when none was.
  void VisitorCheck(std::string_view address, bool found, const ExitInfoRecord& before,
                    const ExitInfoRecord& after, int configured = -1);
  // The run ends with the exit code, for the reason given (the same words standard error
  // gets: EndWords in exit_codes.h), its bytes outside printable ASCII shown as \xNN. Logged
  // once, and only after Begin.
  void SessionEnd(int code, std::string_view reason);

  // Whether SessionStart was called: the words for an end that gave no reason of its own
  // depend on it (exit_codes.h).
  bool session_started() const { return session_started_; }

  // The quoted form of outside text used in the log.
  static std::string Quoted(std::string_view text);

 private:
  void Write(std::string_view event);

  std::string path_;
  platform::Clock* clock_ = nullptr;
  std::string mode_;
  std::string node_ = "-";  // known once the session has started
  bool session_started_ = false;
  bool ended_ = false;
};

}  // namespace tarvelin::doorkit
