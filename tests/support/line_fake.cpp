#include "support/line_fake.h"

namespace tarvelin::platform {

void FakeLine::Transmit(std::uint8_t ch) {
  sent_.push_back(static_cast<char>(ch));
  if (drop_after_ > 0 && --drop_after_ == 0) carrier_ = false;
}

std::uint8_t FakeLine::Receive() {
  if (input_.empty()) return 0;
  const auto ch = static_cast<std::uint8_t>(input_.front());
  input_.pop_front();
  return ch;
}

std::uint16_t FakeLine::Status() {
  ++status_calls_;
  return static_cast<std::uint16_t>(kStatusOutputEmpty | (input_.empty() ? 0 : kStatusCharWaiting));
}

}  // namespace tarvelin::platform
