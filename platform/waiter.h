// Waiting without burning the CPU. Where the DOS door spins asking the line, the keyboard and
// the clock in turn, we block until one of them may have something to say: input on the line
// or the keyboard, a hang-up, a terminating signal, or a timeout that the caller computes as
// the next change of minute (or sooner when the line or console asks to be polled).
#pragma once

#include <functional>

namespace tarvelin::platform {

class FakeClock;

class EventWaiter {
 public:
  virtual ~EventWaiter() = default;
  // Blocks until line_fd or keyboard_fd (either may be -1) is readable or hung up, a
  // terminating signal arrives, or timeout_ms passes (-1: no timeout). Returns early, never
  // late; the caller asks again.
  virtual void Wait(int line_fd, int keyboard_fd, int timeout_ms) = 0;
};

class PollWaiter final : public EventWaiter {
 public:
  void Wait(int line_fd, int keyboard_fd, int timeout_ms) override;
};

// For tests: each wait calls the hook (which may queue input, drop the carrier or throw);
// without a hook the fake clock is advanced by the timeout (1 ms when there is none).
class FakeWaiter final : public EventWaiter {
 public:
  explicit FakeWaiter(FakeClock* clock) : clock_(clock) {}
  void Wait(int line_fd, int keyboard_fd, int timeout_ms) override;
  std::function<void(int timeout_ms)> on_wait;
  int waits = 0;

 private:
  FakeClock* clock_;
};

}  // namespace tarvelin::platform
