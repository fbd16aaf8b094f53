// An exclusive flock(2) lock on a directory's lock file, held as long as its owner lives. The
// lock is taken on the file lock_name in the directory, made rw------- where it is missing;
// where that file can be neither made nor opened (a read-only directory) the directory itself
// carries the lock. A lock held by a process that was killed goes with it. A lock file that is
// there but cannot be opened (another account's, unreadable to this one) is not passed over for
// the directory: two doors would then lock two different things. Where the file system offers
// no locks at all, nothing is held (kNoLocks).
//
// flock(2) works on any open descriptor, a read-only one too, so anything another account can
// open it can lock, and hold for as long as it likes. The lock is therefore only ever taken on
// what no other account can open: a lock file of this account without permissions for its
// group or others (one of ours with more, as older versions made it, is set to rw------- before
// it is locked), or a directory of this account that its group and others cannot read (open).
// Anything else is refused (kOpenToOthers): an ordinary account could otherwise hold the node.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace tarvelin::platform {

class DirectoryLock {
 public:
  // kHeld: ours (for a look, kLook: it could be taken). kBusy: another process holds it.
  // kUnavailable: the lock file (or the directory) cannot be opened or locked, errno in
  // error_number(). kNoLocks: the file system offers no locks. kOpenToOthers: what the lock
  // would be on is another account's or open to other accounts (owner() and mode() say which;
  // for the directory, error_number() says why no lock file could be made in it).
  enum class State { kHeld, kBusy, kUnavailable, kNoLocks, kOpenToOthers };
  // kTake makes the lock file where it is missing and keeps the lock; kLook makes nothing,
  // changes nothing and lets go at once, and says what kTake would find.
  enum class Mode { kTake, kLook };

  // Tries once, without waiting. directory is a POSIX path.
  static DirectoryLock Take(const std::string& directory, std::string_view lock_name,
                            Mode mode = Mode::kTake);

  State state() const { return state_; }
  bool held() const { return state_ == State::kHeld && fd_.valid(); }
  // The file (or directory) the lock is on, or was refused on.
  const std::string& locked_path() const { return locked_path_; }
  int error_number() const { return error_number_; }
  // For kOpenToOthers: the owner and the permission bits of locked_path().
  uid_t owner() const { return owner_; }
  mode_t mode() const { return mode_; }

 private:
  DirectoryLock(State state, std::string locked_path, UniqueFd fd, int error_number = 0)
      : state_(state),
        locked_path_(std::move(locked_path)),
        error_number_(error_number),
        fd_(std::move(fd)) {}

  State state_;
  std::string locked_path_;
  int error_number_;
  uid_t owner_ = 0;
  mode_t mode_ = 0;
  UniqueFd fd_;  // closing the last descriptor releases the lock
};

}  // namespace tarvelin::platform
