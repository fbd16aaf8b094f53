// The clock: local time of day and date for the door's texts and minute charging, behind an
// interface that tests replace with FakeClock (tests/support); and the monotonic clock for
// bounded waits and pacing, which never decides a minute of the session.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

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
  // A cheap reading that moves on with the seconds of the clock Now() reads: the seconds of a
  // coarse wall clock, which lags Now() by at most a few milliseconds and moves whenever the
  // clock is set. The door asks Now() on every write only while this has moved since its last
  // answer (see DoorKit::SessionTick). kNoSecondMark: no such reading, ask Now() every time.
  static constexpr std::int64_t kNoSecondMark = -1;
  virtual std::int64_t SecondMark() { return kNoSecondMark; }
};

// Seconds since the epoch as local date and time. The conversion (localtime_r) runs only when
// the seconds leave the local minute it gave last; inside that minute only the seconds move.
// Every change of the local time's offset (summer time, a new zone rule) falls on a minute
// boundary, so the answers are the conversion's own, and a clock set forwards or back is seen
// at once.
class LocalTimeCache {
 public:
  using Convert = std::function<bool(std::time_t seconds, std::tm* out)>;
  // Without a converter, localtime_r.
  explicit LocalTimeCache(Convert convert = {});
  LocalDateTime At(std::int64_t seconds, int millisecond);

 private:
  Convert convert_;
  std::int64_t minute_start_ = 0;  // the seconds at which the cached minute begins
  bool valid_ = false;
  LocalDateTime minute_;
};

class RealClock final : public Clock {
 public:
  LocalDateTime Now() override;
  std::int64_t SecondMark() override;  // CLOCK_REALTIME_COARSE

 private:
  LocalTimeCache local_;
};

// Milliseconds from t to the next change of minute (at least 1).
int MsUntilNextMinute(const LocalDateTime& t);

// The monotonic clock (CLOCK_MONOTONIC) in milliseconds.
std::int64_t MonotonicMs();
// The coarse monotonic clock: a few nanoseconds a read, for checks made at every character; it
// advances once per kernel tick, every 1 to 4 ms.
std::int64_t CoarseMonotonicNs();
inline std::int64_t CoarseMonotonicMs() {
  return CoarseMonotonicNs() / 1'000'000;
}

}  // namespace tarvelin::platform
