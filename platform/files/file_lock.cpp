#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarvelin::platform {

namespace {

// What the lock would be on may be opened by another account: it is not this account's, or its
// mode has one of bits for its group or others (044 for a directory, which opens for reading
// only).
bool OpenToOthers(const struct stat& st, mode_t bits) {
  return st.st_uid != ::geteuid() || (st.st_mode & bits) != 0;
}

}  // namespace

DirectoryLock DirectoryLock::Take(const std::string& directory, std::string_view lock_name,
                                  Mode mode) {
  std::string lock_path = directory;
  if (lock_path.empty() || lock_path.back() != '/') lock_path += '/';
  lock_path += lock_name;
  const bool take = mode == Mode::kTake;
  // Opened for reading and writing (some network file systems lock only files open for
  // writing), never through a symbolic link.
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (take ? O_CREAT : 0);
  UniqueFd fd(open(lock_path.c_str(), flags, 0600));
  std::string locked = lock_path;
  struct stat st;
  // Refused: st is what the lock would have been on.
  const auto refused = [&](int error) {
    DirectoryLock lock(State::kOpenToOthers, locked, UniqueFd(), error);
    lock.owner_ = st.st_uid;
    lock.mode_ = st.st_mode & 07777;
    return lock;
  };
  if (fd && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (OpenToOthers(st, 0)) return refused(0);  // another account's
    // Ours, but others may open it (older versions made it rw-r--r--): closed to them first.
    if ((st.st_mode & 077) != 0 && take && fchmod(fd.get(), 0600) != 0)
      return DirectoryLock(State::kUnavailable, std::move(locked), UniqueFd(), errno);
  } else {
    const int error = fd ? EISDIR : errno;
    fd.reset();
    // A lock file that is there and that another door may hold, but that this account may not
    // open: locking the directory instead would let both doors run.
    if ((error == EACCES || error == EPERM) && lstat(lock_path.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
      return DirectoryLock(State::kUnavailable, std::move(locked), UniqueFd(), error);
    // Only looking: a lock file that is missing is made when the directory lets us.
    if (!take && error == ENOENT &&
        faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
      return DirectoryLock(State::kHeld, std::move(locked), UniqueFd());
    // No lock file here (a read-only directory): the directory itself carries the lock, when
    // no other account can open it.
    fd.reset(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    locked = directory;
    if (!fd) return DirectoryLock(State::kUnavailable, std::move(locked), UniqueFd(), errno);
    if (fstat(fd.get(), &st) != 0)
      return DirectoryLock(State::kUnavailable, std::move(locked), UniqueFd(), errno);
    if (OpenToOthers(st, 044)) return refused(error);
  }
  int rc;
  do rc = flock(fd.get(), LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    if (!take) fd.reset();  // a look lets go at once
    return DirectoryLock(State::kHeld, std::move(locked), std::move(fd));
  }
  const int error = errno;
  if (error == EWOULDBLOCK) return DirectoryLock(State::kBusy, std::move(locked), UniqueFd());
  const bool no_locks =
      error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
  return DirectoryLock(no_locks ? State::kNoLocks : State::kUnavailable, std::move(locked),
                       UniqueFd(), error);
}

}  // namespace tarvelin::platform
