/*
 * Turns the state of one lock attempt into either a held lock or a sentence for the sysop. The
 * constructor and the look resolve the directory and name the lock file alike, and both pass their
 * result through the same switch, so a check gives the wording a session would end with. The
 * removal of leftovers takes no lock itself: its caller must already hold one.
 */
#include "doorkit/node_lock.h"

#include <pwd.h>

#include <cstdio>
#include <cstring>

#include "doorkit/exit_codes.h"
#include "platform/end_report.h"
#include "platform/files/dos_file.h"
#include "platform/files/replace_file.h"
#include "platform/program_end.h"

namespace tarvelin::doorkit {

namespace {

constexpr std::string_view kExitInfoName = "EXITINFO.BBS";

// The POSIX directory for the drop-file directory text.
std::string PosixDirectory(std::string_view directory) {
  return directory.empty() ? std::string(".") : platform::ResolveDosName(directory);
}

// dir must not be empty, since back() is undefined on an empty string; PosixDirectory turns an
// empty directory into ".". "/bbs/node1" and "/bbs/node1/" both give one slash before the name.
std::string Join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

// "root", or "uid 4321" for an account without a name.
std::string AccountName(uid_t uid) {
  const passwd* account = getpwuid(uid);
  return account ? std::string(account->pw_name) : "uid " + std::to_string(uid);
}

// A lock another account could hold as long as it likes: refused, saying how to mend it.
std::string OpenToOthersText(const platform::DirectoryLock& lock, const std::string& path) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(lock.mode()));
  const std::string whose = "owner " + AccountName(lock.owner()) + ", mode " + mode;
  // Error number 0 means the lock file itself was reached and its owner is the trouble; otherwise
  // the number tells why no lock file could be made, and owner and mode describe the directory.
  if (lock.error_number() == 0) {
    return "the node lock " + path + " is another account's (" + whose +
           "), which could hold this node at will: remove it, the door makes its own";
  }
  return "no node lock can be made in " + path + " (" + std::strerror(lock.error_number()) +
         ") and the directory itself is open to other accounts (" + whose +
         "), which could hold this node at will: let the door's account write in it";
}

}  // namespace

std::string NodeLockProblem(const platform::DirectoryLock& lock) {
  using State = platform::DirectoryLock::State;
  const std::string path = platform::ShownPath(lock.locked_path());
  switch (lock.state()) {
    case State::kHeld:
      return {};
    case State::kBusy:
      return "another door is running on this node: " + path + " is locked";
    case State::kNoLocks:
      return "the node lock " + path + " cannot be taken: its file system offers no locks (" +
             std::strerror(lock.error_number()) + "), so one door per node cannot be made sure of";
    case State::kOpenToOthers:
      return OpenToOthersText(lock, path);
    case State::kUnavailable:
      break;
  }
  // Reached only through kUnavailable's break, as the other cases return their own text.
  return platform::FileFailureText("cannot take the node lock", path, lock.error_number());
}

platform::DirectoryLock LookAtNodeLock(std::string_view directory) {
  return platform::DirectoryLock::Take(PosixDirectory(directory), NodeLock::kFileName,
                                       platform::DirectoryLock::Mode::kLook);
}

std::string NodeLockProblem(std::string_view directory) {
  return NodeLockProblem(LookAtNodeLock(directory));
}

NodeLock::NodeLock(std::string_view directory)
    : lock_(platform::DirectoryLock::Take(PosixDirectory(directory), kFileName)) {
  // An empty text is the only way past this point, so each refusal, whatever its cause, ends with
  // the same exit code and differs only in its message.
  if (std::string problem = NodeLockProblem(lock_); !problem.empty())
    platform::Halt(kExitNodeInUse, std::move(problem));
}

void RemoveLeftoverTemporaries(std::string_view directory) {
  platform::RemoveAbandonedTemporaries(Join(PosixDirectory(directory), kExitInfoName));
}

}  // namespace tarvelin::doorkit
