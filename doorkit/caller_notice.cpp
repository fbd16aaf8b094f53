// The caller's one line after a start-up failure, and the bounded wait that lets a caller read
// a last line before the host draws its menu over it (some hosts redraw in the same
// millisecond the door ends).
#include "doorkit/kit.h"
#include "platform/clock.h"
#include "platform/program_end.h"
#include "platform/termination.h"

namespace tarvelin::doorkit {

void DoorKit::TellCallerBeforeSession(bool directory_known, std::string_view directory,
                                      char node_char, std::string_view text, int wait_ms) {
  if (remote_.line()) return;  // a session's line: its own messages reach the caller
  try {
    std::unique_ptr<platform::Line> line =
        OpenLineBeforeSession(directory_known, directory, node_char);
    if (!line || !line->Carrier()) return;
    remote_.Adopt(std::move(line));
    // Keys typed before the door started (the Enter that chose it) must not end the wait.
    remote_.DiscardInput();
    // On a line of its own: the host's menu prompt may still hold the cursor.
    std::string bytes = "\r\n";
    bytes += text;
    bytes += "\r\n";
    remote_.line()->TransmitEach(bytes, false);
    AwaitKeyWithin(wait_ms);
  } catch (const platform::ProgramEnd&) {
    // No line, a busy node, no drop file, a hang-up: the start-up failure's end stands.
  }
}

namespace {

// How long after the last line is shown an Enter (CR, LF, the NUL after a CR) is taken for the
// Enter of the host's menu choice, which reaches the door up to a second after the key.
constexpr std::int64_t kMenuEnterMs = 1000;

bool IsEnterKey(std::uint8_t key) {
  return key == '\r' || key == '\n' || key == 0;
}

}  // namespace

void DoorKit::AwaitKeyWithin(int ms) {
  const auto now = [this] {
    return services_.monotonic_ms ? services_.monotonic_ms() : platform::MonotonicMs();
  };
  const std::int64_t start = now(), deadline = start + ms;
  for (;;) {
    if (services_.console->KeyPressed()) break;
    if (remote_.line()) {
      if (remote_.KeyWaiting()) {
        // The Enter that went with the host's menu key comes up to a second after the door
        // has started: it belongs to the menu, and the line stays.
        if (IsEnterKey(remote_.Receive()) && now() - start < kMenuEnterMs) continue;
        // The key and what came with it (CR NUL, CR LF, an escape sequence), so none of it
        // reaches the BBS's menu; a caller who floods the line does not hold the door here.
        for (int n = 0; n < 4096 && remote_.KeyWaiting(); ++n) remote_.Receive();
        break;
      }
      if (!remote_.Carrier()) break;
    }
    const std::int64_t left = deadline - now();
    if (left <= 0) break;
    if (remote_.line()) remote_.Flush();
    services_.console->Refresh();
    const LineWait plan = remote_.line() ? remote_.WaitPlan() : LineWait{};
    int timeout = static_cast<int>(left);
    if (plan.max_ms >= 0 && plan.max_ms < timeout) timeout = plan.max_ms;
    services_.waiter->Wait(plan.poll_fd, services_.console->KeyboardFd(), timeout, plan.hang_up_fd);
    platform::CheckTermination();
  }
  if (remote_.line()) remote_.DiscardInput();
  if (services_.console->KeyPressed()) services_.console->ReadKey();
}

}  // namespace tarvelin::doorkit
