// Waiting without burning the CPU. Where the DOS door spins asking the line, the keyboard and
// the clock in turn, we block until one of them may have something to say: input on the line
// or the keyboard, a hang-up, a terminating signal, or a timeout that the caller computes as
// the next change of minute (or sooner when the line or console asks to be polled).
#pragma once

namespace tarvelin::platform {

class EventWaiter {
 public:
  virtual ~EventWaiter() = default;
  // Blocks until line_fd or keyboard_fd (either may be -1) is readable or hung up, hangup_fd
  // (or -1) is hung up, a terminating signal arrives, or timeout_ms passes (-1: no timeout).
  // Returns early, never late; the caller asks again.
  virtual void Wait(int line_fd, int keyboard_fd, int timeout_ms, int hangup_fd) = 0;
};

class PollWaiter final : public EventWaiter {
 public:
  void Wait(int line_fd, int keyboard_fd, int timeout_ms, int hangup_fd) override;
};

}  // namespace tarvelin::platform
