#include "platform/line/line_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/line/enter_filter.h"
#include "platform/line/line_tty.h"
#include "platform/line/telnet_filter.h"
#include "platform/same_file.h"
#include "platform/termination.h"

namespace tarvelin::platform {

namespace {

constexpr std::int64_t kLookIntervalNs = 1'000'000;  // Status looks at the device once per ms
// Characters gathered in the transmit buffer reach the kernel once the oldest has waited this
// long, at the next line operation: with the coarse clock's tick and the scan's polling that
// keeps every character's wait under 20 ms while the door is busy.
constexpr std::int64_t kTransmitDelayNs = 10'000'000;
constexpr int kReadBlock = 4096;
constexpr std::size_t kPieceForBlockingFd = 256;  // fits what a tty or pipe reports as room
constexpr int kTtyQueuePollMs = 1;

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

bool Transient(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// The pipe or tty of fd opened once more for `access` (O_RDONLY or O_WRONLY), as a file
// description of our own that is non-blocking (Linux: through /proc/self/fd); -1 where that
// cannot be done.
UniqueFd OpenNonBlockingTwin(int fd, int access) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return UniqueFd();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  UniqueFd twin(open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!twin) return UniqueFd();
  struct stat twin_st {};
  if (fstat(twin.get(), &twin_st) != 0 || twin_st.st_dev != st.st_dev ||
      twin_st.st_ino != st.st_ino || twin_st.st_rdev != st.st_rdev)
    return UniqueFd();
  return twin;
}

// Why a failed read or write lost the line: the errors of a peer that has gone are a hang-up.
std::string FailureText(std::string_view what, int err) {
  if (err == EPIPE || err == ECONNRESET || err == EIO || err == ENOTCONN || err == ESHUTDOWN)
    return "the caller hung up";
  return std::string(what) + ": " + std::strerror(err);
}

std::string StallText(int bound_ms) {
  return "the line took no output for " + std::to_string(bound_ms / 1000) + " seconds";
}

class FdLine final : public Line {
 public:
  FdLine(const FdLineOptions& options, UniqueFd owned);
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  void Transmit(std::uint8_t ch) override;
  void TransmitEach(std::string_view bytes, bool wait_each) override;
  void WaitOutputEmpty() override;
  std::uint8_t Receive() override;
  std::uint16_t Status() override;
  bool Carrier() override;
  std::string LossReason() const override { return loss_reason_; }
  void Release() override;
  void Flush() override;
  void DiscardInput() override;
  void SetBuffered(bool on) override;
  int PollFd() const override { return read_fd_ ? read_fd_.get() : options_.in_fd; }
  int HangUpFd() const override { return separate_out_ ? options_.out_fd : -1; }
  int MaxWaitMs() const override {
    if (carrier_ && InputPending() > 0) return 0;
    return modem_lines_ ? kDcdPollMs : -1;
  }

 private:
  struct SavedModes {
    int fd;
    termios modes;
  };

  std::int64_t NowNs() const {
    return options_.monotonic_ns ? options_.monotonic_ns() : CoarseMonotonicNs();
  }
  std::int64_t NowMs() const { return NowNs() / 1'000'000; }
  // The carrier is gone, for the reason given (said after "carrier lost: ").
  void Lose(std::string_view why);
  std::size_t InputPending() const { return in_.size() - in_pos_; }
  // Reads what the descriptor has now, without waiting.
  void Fill();
  void Take(const std::uint8_t* bytes, std::size_t n);
  // Hands our buffer to the kernel. With wait, blocks in poll while the kernel takes nothing,
  // up to the output bound; without, or once a terminating signal has arrived, leaves (or,
  // ending, drops) what is not taken at once.
  void Drain(bool wait);
  // One write; returns the bytes taken, 0 when the kernel takes nothing now, -1 on failure.
  long WriteSome();
  void LookAtDcd();
  // Where the output is a file of its own: a pipe whose reader has gone (POLLERR) or a hung-up
  // tty or socket is a lost line, though nothing is being written to it.
  void LookAtOutput();
  // Without OUTBUFF: hands the transmit buffer to the kernel once its oldest character has
  // waited kTransmitDelayNs (now is the coarse clock).
  void DrainWhenDue(std::int64_t now) {
    if (!buffered_ && !out_.empty() && now - gathered_ns_ >= kTransmitDelayNs) Drain(true);
  }
  // Whether the kernel still holds back something the line wrote: a tty's output queue that
  // has not drained yet. Sockets and pipes have taken everything once a write returned it.
  bool KernelHoldsOutput();

  FdLineOptions options_;
  // Our own descriptor for writing, on the same pipe or tty as out_fd but non-blocking, so
  // that a write takes whatever the kernel has room for; -1 where writes go to out_fd itself.
  UniqueFd write_fd_;
  // The same for reading: a read that finds nothing says so itself, without a poll first.
  UniqueFd read_fd_;
  UniqueFd owned_;  // the descriptor the line opened itself, if any
  std::string loss_reason_;
  bool in_socket_, out_socket_, out_blocking_, out_tty_;
  bool separate_out_;  // the output is not the input's file
  bool modem_lines_ = false;
  bool carrier_ = true;
  bool buffered_ = false;
  bool released_ = false;
  bool look_now_ = true;  // set by Flush: the next Status looks at the device
  // A tty: bytes were written since its output queue was last seen empty.
  bool tty_queue_busy_ = false;
  std::int64_t last_look_ns_ = 0, last_dcd_ns_ = 0;
  std::int64_t gathered_ns_ = 0;  // when the oldest character in out_ was handed over
  unsigned since_clock_ = 0;      // characters Transmit gathered since it read the clock
  std::string in_;
  std::size_t in_pos_ = 0;
  std::string out_;
  std::optional<TelnetFilter> telnet_;
  std::string telnet_data_;
  EnterFilter enter_;
  SavedModes saved_[2];
  int saved_count_ = 0;
};

FdLine::FdLine(const FdLineOptions& options, UniqueFd owned)
    : options_(options),
      owned_(std::move(owned)),
      in_socket_(IsSocket(options.in_fd)),
      out_socket_(IsSocket(options.out_fd)),
      out_blocking_(!IsNonBlocking(options.out_fd)),
      out_tty_(isatty(options.out_fd) != 0),
      separate_out_(!SameFile(options.in_fd, options.out_fd)) {
  // A blocking pipe or tty that we must not switch (the BBS shares it) takes writes only in
  // pieces that poll says it has room for; an open file description of our own can be
  // non-blocking and take whole buffers.
  if (!out_socket_ && out_blocking_) {
    write_fd_ = OpenNonBlockingTwin(options.out_fd, O_WRONLY);
    if (write_fd_) out_blocking_ = false;
  }
  if (!in_socket_ && !IsNonBlocking(options.in_fd))
    read_fd_ = OpenNonBlockingTwin(options.in_fd, O_RDONLY);
  if (options_.raw_tty) {
    if (SetRawLineModes(options_.in_fd, &saved_[saved_count_].modes)) {
      saved_[saved_count_++].fd = options_.in_fd;
    }
    if (!SameFile(options_.in_fd, options_.out_fd) &&
        SetRawLineModes(options_.out_fd, &saved_[saved_count_].modes)) {
      saved_[saved_count_++].fd = options_.out_fd;
    }
  }
  if (options_.watch_dcd && isatty(options_.in_fd)) {
    int bits = 0;
    modem_lines_ = ioctl(options_.in_fd, TIOCMGET, &bits) == 0;  // a pty has none
  }
  in_.reserve(kInputLimit);
  if (options_.telnet) {
    telnet_.emplace();
    telnet_->Start(&out_);
    Drain(false);
  }
}

FdLine::~FdLine() {
  Release();
}

void FdLine::Lose(std::string_view why) {
  if (carrier_) loss_reason_ = "carrier lost: " + std::string(why);
  carrier_ = false;
  out_.clear();
  in_.clear();
  in_pos_ = 0;
}

void FdLine::Take(const std::uint8_t* bytes, std::size_t n) {
  if (!telnet_) {
    enter_.Take(bytes, n, &in_);
    return;
  }
  telnet_data_.clear();
  const std::size_t out_before = out_.size();
  telnet_->Receive(bytes, n, &telnet_data_, &out_);
  enter_.Take(reinterpret_cast<const std::uint8_t*>(telnet_data_.data()), telnet_data_.size(),
              &in_);
  // A peer that floods requests while not reading gets no more answers than fit the buffer.
  if (out_.size() > static_cast<std::size_t>(kOutputLimit) * 2) out_.resize(out_before);
  if (out_.size() != out_before) Drain(false);
}

void FdLine::Fill() {
  if (!carrier_) return;
  if (in_pos_ == in_.size()) {
    in_.clear();
    in_pos_ = 0;
  } else if (in_pos_ >= static_cast<std::size_t>(kInputLimit) / 2) {
    in_.erase(0, in_pos_);
    in_pos_ = 0;
  }
  const std::size_t room = static_cast<std::size_t>(kInputLimit) - InputPending();
  if (room == 0) return;
  // A socket is read without waiting (MSG_DONTWAIT) and says itself that nothing is there, as
  // does our own non-blocking description of a tty or pipe; one that may be blocking is asked
  // by poll first.
  const int in_fd = read_fd_ ? read_fd_.get() : options_.in_fd;
  if (!in_socket_ && !read_fd_) {
    pollfd p{options_.in_fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if (p.revents & POLLNVAL) {
      Lose("the line's descriptor is not open");
      return;
    }
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
  }
  std::uint8_t block[kReadBlock];
  const std::size_t want = std::min(room, sizeof block);
  const ssize_t n = in_socket_ ? recv(in_fd, block, want, MSG_DONTWAIT) : read(in_fd, block, want);
  if (n > 0) {
    Take(block, static_cast<std::size_t>(n));
  } else if (n == 0) {
    Lose("the caller hung up");  // end of input
  } else if (errno == EBADF) {
    Lose("the line's descriptor is not open");
  } else if (!Transient(errno)) {
    Lose(FailureText("cannot read from the line", errno));  // EIO: a pty whose other side went
  }
}

long FdLine::WriteSome() {
  if (out_socket_) {
    const ssize_t n = send(options_.out_fd, out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return n;
    return Transient(errno) ? 0 : -1;
  }
  std::size_t len = out_.size();
  if (out_blocking_) {
    // A blocking descriptor that we must not switch: write only after poll says it has room,
    // and only a piece that room holds.
    pollfd p{options_.out_fd, POLLOUT, 0};
    const int rc = poll(&p, 1, 0);
    if (rc < 0) return Transient(errno) ? 0 : -1;
    if (rc == 0) return 0;
    if (p.revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
    len = std::min(len, kPieceForBlockingFd);
  }
  const ssize_t n = write(write_fd_ ? write_fd_.get() : options_.out_fd, out_.data(), len);
  if (n >= 0) return n;
  return Transient(errno) ? 0 : -1;
}

void FdLine::Drain(bool wait) {
  std::int64_t last_progress = -1;
  while (carrier_ && !out_.empty()) {
    const long n = WriteSome();
    if (n < 0) {
      Lose(FailureText("cannot write to the line", errno));
      return;
    }
    if (n > 0) {
      out_.erase(0, static_cast<std::size_t>(n));
      if (out_tty_) tty_queue_busy_ = true;
      last_progress = -1;
      continue;
    }
    if (TerminationSignal() != 0) {
      out_.clear();  // ending: nothing waits for a caller any more
      return;
    }
    if (!wait) return;
    const std::int64_t now = NowMs();
    if (last_progress < 0) last_progress = now;
    const std::int64_t left = options_.output_bound_ms - (now - last_progress);
    if (left <= 0) {
      Lose(StallText(options_.output_bound_ms));
      return;
    }
    pollfd fds[2] = {{options_.out_fd, POLLOUT, 0}, {TerminationFd(), POLLIN, 0}};
    poll(fds, TerminationFd() >= 0 ? 2 : 1, static_cast<int>(std::min<std::int64_t>(left, 60'000)));
  }
}

void FdLine::LookAtDcd() {
  if (!modem_lines_ || !carrier_) return;
  const std::int64_t now = NowNs();
  if (now - last_dcd_ns_ < kLookIntervalNs) return;
  last_dcd_ns_ = now;
  int bits = 0;
  if (ioctl(options_.in_fd, TIOCMGET, &bits) != 0 || (bits & TIOCM_CAR) == 0) Lose("DCD dropped");
}

void FdLine::LookAtOutput() {
  if (!separate_out_ || !carrier_) return;
  pollfd p{options_.out_fd, 0, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
    Lose("the reader of the line's output has gone");
}

bool FdLine::KernelHoldsOutput() {
  if (!tty_queue_busy_) return false;
  int queued = 0;
  if (ioctl(options_.out_fd, TIOCOUTQ, &queued) != 0 || queued <= 0) tty_queue_busy_ = false;
  return tty_queue_busy_;
}

void FdLine::Transmit(std::uint8_t ch) {
  if (!carrier_) return;
  // Without OUTBUFF the first character gathered is stamped, and the age of the oldest is
  // looked at every kTransmitClockEvery characters (and by every Status): a few microseconds
  // of writing between looks, where a clock read for every character would cost more than
  // the character.
  const bool first = out_.empty();
  if (first && !buffered_) gathered_ns_ = NowNs();
  if (telnet_) {
    TelnetFilter::Encode(ch, &out_);
  } else {
    out_.push_back(static_cast<char>(ch));
  }
  if (out_.size() >= static_cast<std::size_t>(kOutputLimit)) {
    Drain(true);
  } else if (!first && ++since_clock_ >= kTransmitClockEvery) {
    since_clock_ = 0;
    DrainWhenDue(NowNs());
  }
}

void FdLine::TransmitEach(std::string_view bytes, bool wait_each) {
  // The text goes into the transmit buffer in whole pieces, cut where Transmit one character
  // at a time could hand the buffer to the kernel: at the buffer's limit, and where it looks
  // at the clock (every kTransmitClockEvery characters) for the oldest character's delay. So
  // the same bytes reach the kernel in the same writes as one by one, without a call for
  // every character. Without OUTBUFF each character waits for an empty output buffer first;
  // that wait can only wait on a tty written to since its queue was last seen empty, which
  // happens only at a piece's end: waiting before each piece waits where one by one would.
  while (carrier_ && !bytes.empty()) {
    if (wait_each && tty_queue_busy_) {
      WaitOutputEmpty();
      if (!carrier_) break;
    }
    const bool first = out_.empty();
    if (first && !buffered_) gathered_ns_ = NowNs();
    const auto limit = static_cast<std::size_t>(kOutputLimit);
    const std::size_t room = out_.size() < limit ? limit - out_.size() : 1;
    const std::size_t until_look =
        since_clock_ < kTransmitClockEvery ? kTransmitClockEvery - since_clock_ : 1;
    const std::size_t to_look = (first ? 1 : 0) + until_look;
    const std::string_view piece = bytes.substr(0, std::min(room, to_look));
    bytes.remove_prefix(piece.size());
    if (telnet_) {
      for (const char ch : piece) TelnetFilter::Encode(static_cast<std::uint8_t>(ch), &out_);
    } else {
      out_.append(piece);
    }
    since_clock_ += static_cast<unsigned>(piece.size() - (first ? 1 : 0));
    if (out_.size() >= limit) {
      Drain(true);
    } else if (since_clock_ >= kTransmitClockEvery) {
      since_clock_ = 0;
      DrainWhenDue(NowNs());
    }
  }
}

void FdLine::WaitOutputEmpty() {
  if (!carrier_ || !KernelHoldsOutput()) return;
  // The tty's own queue: polled with a short sleep in poll until it is empty, bounded like any
  // other wait for output (a queue that does not shrink for the bound means a dead line).
  int last_queued = -1;
  std::int64_t last_progress = NowMs();
  for (;;) {
    int queued = 0;
    if (ioctl(options_.out_fd, TIOCOUTQ, &queued) != 0 || queued <= 0) {
      tty_queue_busy_ = false;
      return;
    }
    const std::int64_t now = NowMs();
    if (last_queued < 0 || queued < last_queued) {
      last_queued = queued;
      last_progress = now;
    } else if (now - last_progress >= options_.output_bound_ms) {
      Lose(StallText(options_.output_bound_ms));
      return;
    }
    if (TerminationSignal() != 0) return;
    pollfd p{TerminationFd(), POLLIN, 0};
    poll(&p, p.fd >= 0 ? 1 : 0, kTtyQueuePollMs);
  }
}

std::uint8_t FdLine::Receive() {
  if (!carrier_) return 0;
  if (InputPending() == 0) Fill();
  if (InputPending() == 0) return 0;
  return static_cast<std::uint8_t>(in_[in_pos_++]);
}

std::uint16_t FdLine::Status() {
  if (carrier_ && (InputPending() == 0 || !out_.empty())) {
    const std::int64_t now = NowNs();
    DrainWhenDue(now);
    if (InputPending() == 0 && (look_now_ || now - last_look_ns_ >= kLookIntervalNs)) {
      look_now_ = false;
      last_look_ns_ = now;
      Fill();
      LookAtOutput();
      KernelHoldsOutput();
    }
  }
  std::uint16_t status = 0;
  if (carrier_ && InputPending() > 0) status |= kStatusCharWaiting;
  if (!carrier_ || !tty_queue_busy_) status |= kStatusOutputEmpty;
  return status;
}

bool FdLine::Carrier() {
  LookAtDcd();
  return carrier_;
}

void FdLine::Flush() {
  look_now_ = true;
  Drain(true);
}

void FdLine::DiscardInput() {
  if (isatty(options_.in_fd)) tcflush(options_.in_fd, TCIFLUSH);
  // What a socket or pipe holds now, read until nothing more is there at once (a flood cannot
  // keep this going: at most one full buffer more than was waiting).
  in_.clear();
  in_pos_ = 0;
  for (int blocks = 0; carrier_ && blocks < kInputLimit / kReadBlock; ++blocks) {
    Fill();
    if (in_.empty()) break;
    in_.clear();
  }
}

void FdLine::SetBuffered(bool on) {
  buffered_ = on;
  if (!on) Flush();
}

void FdLine::Release() {
  // Called by the exit procedure and by the destructor: never ends the program itself.
  if (released_) return;
  released_ = true;
  Drain(true);
  out_.clear();
  for (int i = saved_count_ - 1; i >= 0; --i) RestoreLineModes(saved_[i].fd, saved_[i].modes);
  saved_count_ = 0;
}

class DeadLine final : public Line {
 public:
  explicit DeadLine(std::string reason) : reason_(std::move(reason)) {}
  std::string LossReason() const override { return reason_; }
  void Transmit(std::uint8_t) override {}
  std::uint8_t Receive() override { return 0; }
  std::uint16_t Status() override { return kStatusOutputEmpty; }
  bool Carrier() override { return false; }
  void Release() override {}

 private:
  std::string reason_;
};

}  // namespace

std::unique_ptr<Line> MakeFdLine(const FdLineOptions& options) {
  return std::make_unique<FdLine>(options, UniqueFd());
}

std::unique_ptr<Line> MakeFdLine(UniqueFd connection, FdLineOptions options) {
  options.in_fd = options.out_fd = connection.get();
  return std::make_unique<FdLine>(options, std::move(connection));
}

std::unique_ptr<Line> MakeDeadLine(std::string reason) {
  return std::make_unique<DeadLine>(std::move(reason));
}

}  // namespace tarvelin::platform
