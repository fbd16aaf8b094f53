#include "support/waiter_fake.h"

namespace tarvelin::platform {

void FakeWaiter::Wait(int, int, int timeout_ms, int) {
  ++waits;
  if (on_wait) {
    on_wait(timeout_ms);
    return;
  }
  if (clock_) clock_->Advance(timeout_ms < 0 ? 1 : timeout_ms);
}

}  // namespace tarvelin::platform
