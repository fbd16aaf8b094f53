#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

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
    // No lock file here (a read-only directory): the directory itself carries the lock.
    fd.reset(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    locked = directory;
  }
  if (!fd) return DirectoryLock(State::kUnsupported, std::move(locked), UniqueFd());
  int rc;
  do rc = flock(fd.get(), LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) return DirectoryLock(State::kHeld, std::move(locked), std::move(fd));
  const State state = errno == EWOULDBLOCK ? State::kBusy : State::kUnsupported;
  return DirectoryLock(state, std::move(locked), UniqueFd());
}

}  // namespace tarvelin::platform
