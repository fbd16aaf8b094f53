#include "support/waiter_fake.h"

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

}  // namespace tarvelin::platform
