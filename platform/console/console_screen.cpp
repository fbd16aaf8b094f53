#include "platform/console/console_screen.h"

#include <poll.h>

#include "platform/clock.h"
#include "platform/termination.h"

namespace tarvelin::platform {

void ScreenConsole::GotoXY(int column, int row) {
  if (column < 1 || column > Screen::kColumns || row < 1 || row > Screen::kRows) return;
  screen_.cursor_column = column;
  screen_.cursor_row = row;
}

void ScreenConsole::WriteStandardOutput(std::string_view bytes) {
  // A local session has no line whose every operation looks for a termination request, so
  // the console does: a hang-up is acted on at the next write or key test, whatever the
  // console's own terminal or pipe does.
  CheckTermination();
  if (keep_screen_) writer_.Write(screen_, bytes, rebound_);
  OnStandardOutput(bytes, rebound_);
}

void PauseMs(int ms) {
  const std::int64_t end = MonotonicMs() + (ms > 0 ? ms : 0);
  bool watch_signal = TerminationFd() >= 0;
  for (;;) {
    const std::int64_t left = end - MonotonicMs();
    if (left <= 0) return;
    struct pollfd fd {
      TerminationFd(), POLLIN, 0
    };
    const int rc = poll(&fd, watch_signal ? 1 : 0, static_cast<int>(left));
    if (rc > 0 || TerminationSignal() != 0) {
      CheckTermination();
      watch_signal = false;  // the exit procedure runs: sleep on without the signal pipe
    }
  }
}

std::uint8_t HeadlessConsole::ReadKey() {
  for (;;) {
    struct pollfd fd {
      TerminationFd(), POLLIN, 0
    };
    if (fd.fd < 0 || poll(&fd, 1, -1) > 0 || TerminationSignal() != 0) {
      CheckTermination();
      return 0;  // no key will ever come; do not hang the exit procedure
    }
  }
}

}  // namespace tarvelin::platform
