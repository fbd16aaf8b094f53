// A caller on a TCP connection, for hosts that hand the door a network connection: the caller
// connects to a listener (inetd, xinetd), or the door connects to the test (a BBS that listens
// for its door). Answers no telnet negotiation: the door needs none.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tarvelin::testing {

// A loopback port that was free a moment ago.
inline int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

class TcpCaller {
 public:
  // Connects to a loopback port.
  explicit TcpCaller(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Takes a connection accepted from the door.
  static TcpCaller Adopt(int fd) { return TcpCaller(fd, true); }
  TcpCaller(TcpCaller&& other) noexcept
      : fd_(other.fd_),
        connected_(other.connected_),
        received_(std::move(other.received_)),
        mark_(other.mark_) {
    other.fd_ = -1;
  }
  TcpCaller(const TcpCaller&) = delete;
  TcpCaller& operator=(const TcpCaller&) = delete;
  ~TcpCaller() {
    if (fd_ >= 0) close(fd_);
  }

  bool connected() const { return connected_; }
  // Reads until the text has arrived after the last match; false on timeout or end.
  bool WaitFor(std::string_view text, int timeout_ms = 10000) {
    const std::int64_t deadline = platform::MonotonicMs() + timeout_ms;
    for (;;) {
      const std::size_t at = received_.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      if (platform::MonotonicMs() > deadline || !ReadSome(50)) return false;
    }
  }
  // Reads until the door closes the connection; false on timeout.
  bool ReadToEnd(int timeout_ms = 10000) {
    const std::int64_t deadline = platform::MonotonicMs() + timeout_ms;
    while (platform::MonotonicMs() < deadline)
      if (!ReadSome(50)) return true;
    return false;
  }
  void Send(std::string_view keys) {
    [[maybe_unused]] const auto n = write(fd_, keys.data(), keys.size());
  }
  const std::string& received() const { return received_; }

 private:
  TcpCaller(int fd, bool) : fd_(fd), connected_(fd >= 0) {}
  bool ReadSome(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    received_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string received_;
  std::size_t mark_ = 0;
};

}  // namespace tarvelin::testing
