// A fake clock for tests.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace tarvelin::platform {

// A clock that moves only when told. Setting a time of day keeps the date; Advance carries
// over seconds, minutes, hours and days (the day of the week moves along, the date is kept
// simple: it does not roll over months).
class FakeClock final : public Clock {
 public:
  explicit FakeClock(LocalDateTime start = {}) : now_(start) {}
  LocalDateTime Now() override {
    ++now_reads_;
    return now_;
  }
  // No second mark unless a test sets one; then the mark moves only when the test moves it.
  std::int64_t SecondMark() override { return second_mark_; }
  void SetSecondMark(std::int64_t mark) { second_mark_ = mark; }
  int now_reads() const { return now_reads_; }

  void Set(LocalDateTime t) { now_ = t; }
  void SetTime(int hour, int minute, int second) {
    now_.hour = hour;
    now_.minute = minute;
    now_.second = second;
    now_.millisecond = 0;
  }
  void Advance(std::int64_t ms);
  // Milliseconds advanced since the start: the fake's monotonic clock.
  std::int64_t elapsed_ms() const { return elapsed_ms_; }

 private:
  LocalDateTime now_;
  std::int64_t second_mark_ = kNoSecondMark;
  int now_reads_ = 0;
  std::int64_t elapsed_ms_ = 0;
};

}  // namespace tarvelin::platform
