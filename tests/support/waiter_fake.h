// Waiters for tests: a fake that moves a fake clock, and a watched real waiter that tells the
// test when the code under test has gone to sleep in its wait.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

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

// The real poll waiter, watched: a test thread can wait until the code under test is asleep
// in a wait (inside the waiter, blocked in poll), and only then bring about the event the wait
// must wake for. No sleep stands for "it is waiting by now".
class WatchedWaiter final : public EventWaiter {
 public:
  void Wait(int line_fd, int keyboard_fd, int timeout_ms, int hangup_fd) override;
  // Blocks until a wait has begun and its thread is blocked in poll(2) inside it (where the
  // kernel does not show a thread's system call, until a wait has begun); true then. False
  // when no wait began within the bound: the code under test never waited.
  bool AwaitSleepingWait(std::chrono::milliseconds bound = std::chrono::seconds(30));

 private:
  PollWaiter inner_;
  std::mutex mutex_;
  std::condition_variable entered_;
  int begun_ = 0;
  pid_t tid_ = 0;
};

// Whether the thread tid of this process is blocked in poll(2) or ppoll(2) now, as
// /proc/self/task/TID/syscall shows it; nullopt where that file cannot be read.
std::optional<bool> BlockedInPoll(pid_t tid);

}  // namespace tarvelin::platform
