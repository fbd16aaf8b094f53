// Writing the local console without ever blocking the door. A sysop's terminal that nobody
// reads, or a pipe on standard output that a BBS captures but never drains, fills up; a
// blocking write would then hold the door, deaf to the caller's hang-up and to SIGHUP and
// SIGTERM, until the BBS kills it with EXITINFO.BBS still in the wrong layout. So what the
// descriptor does not take at once stays pending here, and the console decides what to keep
// (the terminal redraws from its cells, the stream drops lines).
//
// Non-blocking mode belongs to the open file, which standard output shares with the shell or
// BBS that started us. So a shared descriptor is opened anew on its own file where the system
// allows (/proc/self/fd/N: a pipe or a tty), which we then switch for good; where it does not
// (a socket), each write switches the shared file for the moment of the write only. A regular
// file never blocks and is written as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace tarvelin::platform {

class ConsoleOutput {
 public:
  // Writes go to fd (not owned). exclusive: the open file is ours alone (a tty the door
  // opened itself), so it is switched to non-blocking mode directly.
  ConsoleOutput(int fd, bool exclusive);
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  // Adds bytes after what is pending and hands over as much as the descriptor takes now.
  // False when the descriptor failed (errno tells why); what was pending is dropped then.
  bool Write(std::string_view bytes);
  // Hands over what is pending, as far as the descriptor takes it now.
  bool Send();
  // Hands over what is pending, waiting up to ms in all for the descriptor to take it (only
  // for the last bytes of a run). True when nothing is left pending.
  bool Drain(int ms);
  std::size_t pending() const { return pending_.size(); }
  void DropPending() { pending_.clear(); }
  // The descriptor written to.
  int fd() const { return write_fd_; }

 private:
  enum class Mode { kPlain, kOwnFile, kSwitchEachWrite };
  // One write of the pending bytes: the count taken, 0 when the descriptor takes nothing now,
  // -1 on failure.
  long WriteOnce();

  int write_fd_;
  UniqueFd own_;  // the descriptor opened anew here, if any: then write_fd_
  Mode mode_ = Mode::kPlain;
  std::string pending_;
};

}  // namespace tarvelin::platform
