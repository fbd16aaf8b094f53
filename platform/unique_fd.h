// An open descriptor with one owner: closed when the owner goes, handed on only by moving. Every
// descriptor the door opens itself (files, the lock, a connection or device it dials, the
// console's terminal) is held in one; descriptors the door inherits (standard input and output,
// a BBS's socket) are used as plain numbers and never closed.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tarvelin::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives the descriptor up without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor held (its error is not looked at) and holds fd instead.
  void reset(int fd = -1) noexcept {
    const int old = std::exchange(fd_, fd);
    if (old >= 0) ::close(old);
  }
  // Closes the descriptor and says how that went: 0, or the errno of close(2). EINTR counts as
  // closed (on Linux the descriptor is gone then).
  int Close() noexcept {
    const int old = release();
    if (old < 0) return EBADF;
    if (::close(old) != 0 && errno != EINTR) return errno;
    return 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace tarvelin::platform
