#include "doorkit/kit.h"

#include <algorithm>

namespace tarvelin::doorkit {

DoorKit::DoorKit(KitServices services) : services_(std::move(services)) {}

DoorKit::~DoorKit() = default;

void DoorKit::LocalWrite(std::string_view bytes) {
  services_.console->WriteStandardOutput(bytes);
}

void DoorKit::WaitForInput() {
  if (line_) line_->Flush();
  services_.console->Refresh();
  int timeout = -1;
  auto shorten = [&timeout](int ms) {
    if (ms >= 0 && (timeout < 0 || ms < timeout)) timeout = ms;
  };
  // In a remote session the minute is charged on the first tick after it changes, so the wait
  // ends no later than that change.
  if (!session_.LocalMode) shorten(platform::MsUntilNextMinute(services_.clock->Now()));
  if (line_) {
    // A line holding received bytes is asked again at once: its descriptor cannot show them.
    if (line_->MaxWaitMs() == 0) return;
    shorten(line_->MaxWaitMs());
  }
  if (caller_keys_.Pending()) shorten(caller_keys_.MsUntilSettled(MonotonicMs()));
  shorten(services_.console->MaxWaitMs());
  services_.waiter->Wait(line_ ? line_->PollFd() : -1, services_.console->KeyboardFd(), timeout,
                         line_ ? line_->HangUpFd() : -1);
}

}  // namespace tarvelin::doorkit
