#include "platform/console/console_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/clock.h"
#include "platform/same_file.h"

namespace tarvelin::platform {

ConsoleOutput::ConsoleOutput(int fd, bool exclusive) : write_fd_(fd) {
  const int flags = fcntl(fd, F_GETFL);
  struct stat st {};
  if (fd < 0 || flags < 0 || fstat(fd, &st) != 0) return;  // fails at the first write
  if (S_ISREG(st.st_mode) || (flags & O_NONBLOCK) != 0) return;
  if (exclusive) {
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    mode_ = Mode::kOwnFile;
    return;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  UniqueFd own(open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (own && SameFile(own.get(), fd)) {
    own_ = std::move(own);
    write_fd_ = own_.get();
    mode_ = Mode::kOwnFile;
    return;
  }
  mode_ = Mode::kSwitchEachWrite;
}

long ConsoleOutput::WriteOnce() {
  int flags = 0;
  if (mode_ == Mode::kSwitchEachWrite) {
    flags = fcntl(write_fd_, F_GETFL);
    if (flags >= 0) fcntl(write_fd_, F_SETFL, flags | O_NONBLOCK);
  }
  ssize_t n;
  do n = write(write_fd_, pending_.data(), pending_.size());
  while (n < 0 && errno == EINTR);
  const int error = errno;
  if (mode_ == Mode::kSwitchEachWrite && flags >= 0) fcntl(write_fd_, F_SETFL, flags);
  if (n >= 0) return n;
  errno = error;
  return error == EAGAIN || error == EWOULDBLOCK ? 0 : -1;
}

bool ConsoleOutput::Send() {
  while (!pending_.empty()) {
    const long n = WriteOnce();
    if (n < 0) {
      pending_.clear();
      return false;
    }
    if (n == 0) return true;
    pending_.erase(0, static_cast<std::size_t>(n));
  }
  return true;
}

bool ConsoleOutput::Write(std::string_view bytes) {
  pending_.append(bytes);
  return Send();
}

bool ConsoleOutput::Drain(int ms) {
  const std::int64_t deadline = MonotonicMs() + ms;
  for (;;) {
    if (!Send()) return false;
    if (pending_.empty()) return true;
    const std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) return false;
    pollfd p{write_fd_, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

}  // namespace tarvelin::platform
