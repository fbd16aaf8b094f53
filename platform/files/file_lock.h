// An exclusive flock(2) lock on a directory's lock file, held as long as its owner lives. The
// lock is taken on the file lock_name in the directory, made where it is missing; where that
// file can be neither made nor opened (a read-only directory) the directory itself carries the
// lock. A lock held by a process that was killed goes with it. A lock file that is there but
// cannot be opened (another account's, unreadable to this one) is not passed over for the
// directory: two doors would then lock two different things. Where the file system offers no
// locks at all, nothing is held (kNoLocks).
#pragma once

#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace tarvelin::platform {

class DirectoryLock {
 public:
  // kHeld: ours. kBusy: another process holds it. kUnavailable: the lock file (or the
  // directory) cannot be opened or locked, errno in error_number(). kNoLocks: the file system
  // offers no locks.
  enum class State { kHeld, kBusy, kUnavailable, kNoLocks };

  // Tries once, without waiting. directory is a POSIX path.
  static DirectoryLock Take(const std::string& directory, std::string_view lock_name);

  State state() const { return state_; }
  bool held() const { return state_ == State::kHeld; }
  // The file (or directory) the lock is on, or was refused on.
  const std::string& locked_path() const { return locked_path_; }
  int error_number() const { return error_number_; }

 private:
  DirectoryLock(State state, std::string locked_path, UniqueFd fd, int error_number = 0)
      : state_(state),
        locked_path_(std::move(locked_path)),
        error_number_(error_number),
        fd_(std::move(fd)) {}

  State state_;
  std::string locked_path_;
  int error_number_;
  UniqueFd fd_;  // closing the last descriptor releases the lock
};

}  // namespace tarvelin::platform
