// The clock: local time of day and date for the door's texts and minute charging, and a
// monotonic millisecond count for bounded waits. Tests use FakeClock.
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

// A clock that moves only when told. Setting a time of day keeps the date; Advance carries
// over seconds, minutes, hours and days (the day of the week moves along, the date is kept
// simple: it does not roll over months).
class FakeClock final : public Clock {
 public:
  explicit FakeClock(LocalDateTime start = {}) : now_(start) {}
  LocalDateTime Now() override { return now_; }
  std::int64_t MonotonicMs() override { return mono_ms_; }
  void SleepMs(int ms) override { Advance(ms); }

  void Set(LocalDateTime t) { now_ = t; }
  void SetTime(int hour, int minute, int second) {
    now_.hour = hour;
    now_.minute = minute;
    now_.second = second;
    now_.millisecond = 0;
  }
  void Advance(std::int64_t ms);
  int sleeps() const { return sleeps_; }

 private:
  LocalDateTime now_;
  std::int64_t mono_ms_ = 0;
  int sleeps_ = 0;
};

// Milliseconds from t to the next change of minute (at least 1).
int MsUntilNextMinute(const LocalDateTime& t);

}  // namespace tarvelin::platform
