// A fake waiter for tests.
#pragma once

#include <functional>

#include "platform/waiter.h"
#include "support/clock_fake.h"

namespace tarvelin::platform {

// For tests: each wait calls the hook (which may queue input, drop the carrier or throw);
// without a hook the fake clock is advanced by the timeout (1 ms when there is none).
class FakeWaiter final : public EventWaiter {
 public:
  explicit FakeWaiter(FakeClock* clock) : clock_(clock) {}
  void Wait(int line_fd, int keyboard_fd, int timeout_ms, int hangup_fd) override;
  std::function<void(int timeout_ms)> on_wait;
  int waits = 0;
  int last_line_fd = -1;  // the line's descriptor of the last wait

 private:
  FakeClock* clock_;
};

}  // namespace tarvelin::platform
