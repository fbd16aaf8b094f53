#include "support/waiter_fake.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

namespace tarvelin::platform {

void FakeWaiter::Wait(int line_fd, int, int timeout_ms, int) {
  ++waits;
  last_line_fd = line_fd;
  if (on_wait) {
    on_wait(timeout_ms);
    return;
  }
  if (clock_) clock_->Advance(timeout_ms < 0 ? 1 : timeout_ms);
}

void WatchedWaiter::Wait(int line_fd, int keyboard_fd, int timeout_ms, int hangup_fd) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++begun_;
    tid_ = gettid();
  }
  entered_.notify_all();
  inner_.Wait(line_fd, keyboard_fd, timeout_ms, hangup_fd);
}

bool WatchedWaiter::AwaitSleepingWait(std::chrono::milliseconds bound) {
  int begun = 0;
  for (;;) {
    pid_t tid = 0;
    int seen = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!entered_.wait_for(lock, bound, [&] { return begun_ > begun; })) return false;
      tid = tid_;
      seen = begun_;
    }
    // From the entry into the wait to the sleep in poll is a few instructions, which a loaded
    // machine may take long over: look until the thread is there. A wait that ended meanwhile
    // (its timeout) is followed by the next one, and that is the one to wait for.
    for (;;) {
      const std::optional<bool> blocked = BlockedInPoll(tid);
      if (!blocked.has_value() || *blocked) return true;
      bool another = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        another = begun_ != seen;
      }
      if (another) break;
      std::this_thread::yield();
    }
    begun = seen;
  }
}

std::optional<bool> BlockedInPoll(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  if (!in) return std::nullopt;
  long number = -1;
  if (!(in >> number)) return false;  // "running"
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

}  // namespace tarvelin::platform
