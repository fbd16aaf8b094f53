// The caller's one line after a start-up failure, and the bounded wait that lets a caller read
// a last line before the host draws its menu over it (some hosts redraw in the same
// millisecond the door ends).
#include "doorkit/kit.h"
#include "platform/program_end.h"
#include "platform/termination.h"

namespace tarvelin::doorkit {

void DoorKit::TellCallerBeforeSession(bool directory_known, std::string_view directory,
                                      char node_char, std::string_view text, int wait_ms) {
  if (line_) return;  // a session's line: its own messages reach the caller
  try {
    owned_line_ = OpenLineBeforeSession(directory_known, directory, node_char);
    line_ = owned_line_.get();
    if (!line_ || !line_->Carrier()) return;
    // Keys typed before the door started (the Enter that chose it) must not end the wait.
    line_->DiscardInput();
    std::string bytes(text);
    bytes += "\r\n";
    line_->TransmitEach(bytes, false);
    AwaitKeyWithin(wait_ms);
  } catch (const platform::ProgramEnd&) {
    // No line, a busy node, no drop file, a hang-up: the start-up failure's end stands.
  }
}

void DoorKit::AwaitKeyWithin(int ms) {
  const std::int64_t deadline = MonotonicMs() + ms;
  for (;;) {
    if (caller_keys_.HasKey() || services_.console->KeyPressed()) break;
    if (line_) {
      if ((line_->Status() & platform::kStatusCharWaiting) != 0) {
        // The key and what came with it (CR NUL, CR LF, an escape sequence), so none of it
        // reaches the BBS's menu; a caller who floods the line does not hold the door here.
        for (int n = 0; n < 4096 && (line_->Status() & platform::kStatusCharWaiting) != 0; ++n)
          line_->Receive();
        break;
      }
      if (!line_->Carrier()) break;
    }
    const std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    if (line_) line_->Flush();
    services_.console->Refresh();
    int timeout = static_cast<int>(left);
    if (line_ && line_->MaxWaitMs() >= 0 && line_->MaxWaitMs() < timeout)
      timeout = line_->MaxWaitMs();
    services_.waiter->Wait(line_ ? line_->PollFd() : -1, services_.console->KeyboardFd(), timeout,
                           line_ ? line_->HangUpFd() : -1);
    platform::CheckTermination();
  }
  caller_keys_.DiscardKeys();
  if (services_.console->KeyPressed()) services_.console->ReadKey();
}

}  // namespace tarvelin::doorkit
