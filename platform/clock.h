// The clock: local time of day and date for the door's texts and minute charging, and a
// monotonic millisecond count for bounded waits. Tests use FakeClock
// (tests/support).
#pragma once

#include <cstdint>

namespace tarvelin::platform {

struct LocalDateTime {
  int year = 1994, month = 1, day = 1;
  int day_of_week = 6;  // 0 = Sunday
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() = 0;
  virtual std::int64_t MonotonicMs() = 0;
  // Sleeps; the fake one advances its time instead.
  virtual void SleepMs(int ms) = 0;
};

class RealClock final : public Clock {
 public:
  LocalDateTime Now() override;
  std::int64_t MonotonicMs() override;
  void SleepMs(int ms) override;
};

// Milliseconds from t to the next change of minute (at least 1).
int MsUntilNextMinute(const LocalDateTime& t);

}  // namespace tarvelin::platform
