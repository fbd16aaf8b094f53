// An in-memory line for tests: what the door sends is recorded, input is queued by the test.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "platform/line/line.h"

namespace tarvelin::platform {

// An in-memory line for tests: what the door sends is recorded, input is queued by the test.
class FakeLine final : public Line {
 public:
  void Transmit(std::uint8_t ch) override;
  std::uint8_t Receive() override;
  std::uint16_t Status() override;
  bool Carrier() override { return carrier_; }
  void Release() override { ++releases_; }
  void Flush() override { ++flushes_; }

  void QueueInput(std::string_view bytes) {
    input_.insert(input_.end(), bytes.begin(), bytes.end());
  }
  void set_carrier(bool on) { carrier_ = on; }
  // Drops the carrier once this many more characters have been sent (for hang-ups mid-write).
  void DropCarrierAfter(long chars) { drop_after_ = chars; }
  const std::string& sent() const { return sent_; }
  std::string TakeSent() { return std::exchange(sent_, std::string()); }
  bool has_input() const { return !input_.empty(); }
  int releases() const { return releases_; }
  int flushes() const { return flushes_; }
  int status_calls() const { return status_calls_; }

 private:
  std::string sent_;
  std::deque<char> input_;
  bool carrier_ = true;
  long drop_after_ = -1;
  int releases_ = 0, flushes_ = 0, status_calls_ = 0;
};

}  // namespace tarvelin::platform
