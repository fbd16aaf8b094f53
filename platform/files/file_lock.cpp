#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace tarvelin::platform {

DirectoryLock DirectoryLock::Take(const std::string& directory, std::string_view lock_name) {
  std::string lock_path = directory;
  if (lock_path.empty() || lock_path.back() != '/') lock_path += '/';
  lock_path += lock_name;
  // Opened for writing where we may (some network file systems lock only such files), for
  // reading where the file is another account's; never through a symbolic link.
  constexpr int kFlags = O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  UniqueFd fd(open(lock_path.c_str(), O_RDWR | kFlags, 0644));
  if (!fd && errno == EACCES) fd.reset(open(lock_path.c_str(), O_RDONLY | kFlags, 0644));
  std::string locked = lock_path;
  if (!fd) {
    const int error = errno;
    struct stat st;
    // A lock file that is there and that another door may hold, but that this account may not
    // open: locking the directory instead would let both doors run.
    if ((error == EACCES || error == EPERM) && lstat(lock_path.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
      return DirectoryLock(State::kUnavailable, std::move(locked), UniqueFd(), error);
    // No lock file here (a read-only directory): the directory itself carries the lock.
    fd.reset(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    locked = directory;
  }
  if (!fd) return DirectoryLock(State::kUnavailable, std::move(locked), UniqueFd(), errno);
  int rc;
  do rc = flock(fd.get(), LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) return DirectoryLock(State::kHeld, std::move(locked), std::move(fd));
  const int error = errno;
  if (error == EWOULDBLOCK) return DirectoryLock(State::kBusy, std::move(locked), UniqueFd());
  const bool no_locks =
      error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
  return DirectoryLock(no_locks ? State::kNoLocks : State::kUnavailable, std::move(locked),
                       UniqueFd(), error);
}

}  // namespace tarvelin::platform
