#include "platform/console/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/termination.h"

namespace tarvelin::platform {

namespace {

// Autowrap off, so writing the last column never scrolls the terminal; plain colours; clear.
constexpr char kSetUp[] = "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
// Colours reset, autowrap and cursor back, and the shell's prompt below the door's screen.
constexpr char kGiveBack[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[25;1H\r\n";

// The terminal to give back from the crash and exit handlers: one at a time.
std::atomic<int> g_fd{-1};
termios g_saved{};
std::atomic<bool> g_winch{false};
bool g_atexit_installed = false;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction g_old_crash[std::size(kCrashSignals)];
struct sigaction g_old_winch;

void GiveBackFromHandler() {
  const int fd = g_fd.exchange(-1);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t n = write(fd, kGiveBack, sizeof kGiveBack - 1);
  tcsetattr(fd, TCSANOW, &g_saved);
}

void OnCrash(int sig) {
  GiveBackFromHandler();
  // SA_RESETHAND put the default action back: the signal ends the process as it would have.
  raise(sig);
}

void OnWindowChange(int) {
  g_winch = true;
}

void InstallHandlers(int fd, const termios& saved) {
  g_saved = saved;
  g_fd = fd;
  struct sigaction sa {};
  sa.sa_handler = OnCrash;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
    sigaction(kCrashSignals[i], &sa, &g_old_crash[i]);
  struct sigaction winch {};
  winch.sa_handler = OnWindowChange;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &g_old_winch);
  if (!g_atexit_installed) {
    g_atexit_installed = true;
    std::atexit(GiveBackFromHandler);
  }
}

void RemoveHandlers() {
  g_fd = -1;
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
    sigaction(kCrashSignals[i], &g_old_crash[i], nullptr);
  sigaction(SIGWINCH, &g_old_winch, nullptr);
}

termios RawMode(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // No ISIG: Ctrl-C and Ctrl-Z are keys, as on the PC keyboard.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 0;  // a read never blocks: we poll before reading
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::Open(int out_fd, int in_fd, UniqueFd opened) {
  termios saved{};
  if (out_fd < 0 || !isatty(out_fd) || tcgetattr(out_fd, &saved) != 0) return nullptr;
  std::unique_ptr<TerminalConsole> console(
      new TerminalConsole(out_fd, in_fd, std::move(opened), saved));
  const termios raw = RawMode(saved);
  // TCSANOW: a terminal whose output does not drain must not hold the start either.
  tcsetattr(out_fd, TCSANOW, &raw);
  InstallHandlers(console->output_.fd(), saved);
  console->Write(kSetUp);
  return console;
}

TerminalConsole::TerminalConsole(int out_fd, int in_fd, UniqueFd opened, const termios& saved)
    : out_fd_(out_fd),
      in_fd_(in_fd),
      opened_(std::move(opened)),
      output_(out_fd, /*exclusive=*/opened_.get() == out_fd),
      saved_(saved) {}

TerminalConsole::~TerminalConsole() {
  Restore();
}

void TerminalConsole::Write(std::string_view bytes) {
  if (!broken_ && !output_.Write(bytes)) broken_ = true;
}

void TerminalConsole::Draw() {
  if (!active_ || broken_) return;
  // The terminal still holds part of the last frame to take: this frame is skipped (the cells
  // keep it), and the next one is drawn against the last frame, which is what the terminal
  // shows once the rest has gone out.
  if (!output_.Send()) broken_ = true;
  if (broken_ || output_.pending() > 0) {
    last_draw_ms_ = CoarseMonotonicMs();  // a busy door tries again after kBusyRedrawMs
    return;
  }
  const bool full = g_winch.exchange(false) || !last_;
  TerminalFrame next = TerminalFrame::Of(screen_);
  if (!full && next == *last_) {
    screen_.dirty = false;
    return;
  }
  std::string bytes;
  if (full) bytes = "\x1b[0m\x1b[H\x1b[2J";
  bytes += RenderFrame(full ? nullptr : &*last_, next);
  Write(bytes);
  last_ = next;
  screen_.dirty = false;
  last_draw_ms_ = CoarseMonotonicMs();
}

void TerminalConsole::Refresh() {
  last_poll_ms_ = -1;  // the next KeyPressed asks the keyboard whatever the clock says
  Draw();
}

void TerminalConsole::ReadAvailable(std::int64_t now_ms) {
  if (in_fd_ < 0) return;
  struct pollfd fd {
    in_fd_, POLLIN, 0
  };
  if (poll(&fd, 1, 0) <= 0) return;
  char buf[256];
  const ssize_t n = read(in_fd_, buf, sizeof buf);
  if (n > 0) {
    decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), now_ms);
  } else if ((n < 0 && errno != EINTR && errno != EAGAIN) || (fd.revents & (POLLHUP | POLLERR))) {
    in_fd_ = -1;  // the keyboard went away (a closed terminal); it never has a key again
  }
}

bool TerminalConsole::KeyPressed() {
  CheckTermination();
  if (decoder_.HasKey()) return true;
  const std::int64_t now = CoarseMonotonicMs();
  if (now == last_poll_ms_) return false;
  last_poll_ms_ = now;
  ReadAvailable(now);
  decoder_.Settle(now);
  if (screen_.dirty && now - last_draw_ms_ >= kBusyRedrawMs) Draw();
  return decoder_.HasKey();
}

std::uint8_t TerminalConsole::ReadKey() {
  for (;;) {
    const std::int64_t now = CoarseMonotonicMs();
    ReadAvailable(now);
    decoder_.Settle(now);
    if (decoder_.HasKey()) return decoder_.TakeKey();
    Draw();
    struct pollfd fds[2];
    nfds_t n = 0;
    if (in_fd_ >= 0) fds[n++] = {in_fd_, POLLIN, 0};
    const bool watch_signal = TerminationFd() >= 0 && TerminationSignal() == 0;
    if (watch_signal) fds[n++] = {TerminationFd(), POLLIN, 0};
    if (n == 0) return 0;  // no keyboard and no signal to wait for: nothing will come
    poll(fds, n, MaxWaitMs());
    CheckTermination();
  }
}

void TerminalConsole::Delay(int ms) {
  Draw();
  PauseMs(ms);
}

int TerminalConsole::MaxWaitMs() const {
  const int settle = decoder_.MsUntilSettled(CoarseMonotonicMs());
  if (output_.pending() == 0) return settle;
  return settle >= 0 && settle < kRetryMs ? settle : kRetryMs;
}

void TerminalConsole::Restore() {
  if (!active_) return;
  active_ = false;
  RemoveHandlers();
  if (!broken_) {
    // The terminal gets its modes back in any case; the give-back sequence too, after what is
    // pending, unless it takes nothing for a moment: then the rest of the frame is dropped
    // (from the terminal's queue as well) so that the sequence fits.
    if (!output_.Drain(kGiveBackMs)) {
      output_.DropPending();
      tcflush(out_fd_, TCOFLUSH);
    }
    output_.Write(kGiveBack);
    output_.Drain(kGiveBackMs);
  }
  tcsetattr(out_fd_, TCSANOW, &saved_);
}

}  // namespace tarvelin::platform
