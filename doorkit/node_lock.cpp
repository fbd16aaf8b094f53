#include "doorkit/node_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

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

std::string Join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

NodeLock::NodeLock(std::string_view directory) {
  const std::string dir = PosixDirectory(directory);
  const std::string lock_path = Join(dir, kFileName);
  // Opened for writing where we may (some network file systems lock only such files), for
  // reading where the file is another account's; never through a symbolic link.
  constexpr int kFlags = O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  fd_ = open(lock_path.c_str(), O_RDWR | kFlags, 0644);
  if (fd_ < 0 && errno == EACCES) fd_ = open(lock_path.c_str(), O_RDONLY | kFlags, 0644);
  std::string locked = lock_path;
  if (fd_ < 0) {
    // No lock file here (a read-only directory): the directory itself carries the lock.
    fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    locked = dir;
  }
  if (fd_ < 0) return;
  int rc;
  do rc = flock(fd_, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) return;
  const int error = errno;
  close(fd_);
  fd_ = -1;
  if (error == EWOULDBLOCK) {
    platform::Halt(kExitNodeInUse, "another door is running on this node: " +
                                       platform::ShownPath(locked) + " is locked");
  }
  // A file system without locks: run as the door always did.
}

NodeLock::~NodeLock() {
  if (fd_ >= 0) close(fd_);  // closing the last descriptor releases the lock
}

void RemoveLeftoverTemporaries(std::string_view directory) {
  platform::RemoveAbandonedTemporaries(Join(PosixDirectory(directory), kExitInfoName));
}

}  // namespace tarvelin::doorkit
