#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

#include <utility>

namespace tarvelin::platform {

LocalTimeCache::LocalTimeCache(Convert convert) : convert_(std::move(convert)) {
  if (!convert_) {
    convert_ = [](std::time_t seconds, std::tm* out) {
      return localtime_r(&seconds, out) != nullptr;
    };
  }
}

LocalDateTime LocalTimeCache::At(std::int64_t seconds, int millisecond) {
  if (valid_ && seconds >= minute_start_ && seconds - minute_start_ < 60) {
    LocalDateTime t = minute_;
    t.second = static_cast<int>(seconds - minute_start_);
    t.millisecond = millisecond;
    return t;
  }
  std::tm tm{};
  if (!convert_(static_cast<std::time_t>(seconds), &tm)) {
    valid_ = false;
    LocalDateTime t;
    t.millisecond = millisecond;
    return t;
  }
  LocalDateTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.day_of_week = tm.tm_wday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  // A leap second (60 where the zone counts them) is shown as 59; the minute kept then ends
  // just before it, so the leap second itself is converted whenever it is asked for.
  t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  t.millisecond = millisecond;
  valid_ = true;
  minute_start_ = seconds - tm.tm_sec;
  minute_ = t;
  return t;
}

LocalDateTime RealClock::Now() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return local_.At(tv.tv_sec, static_cast<int>(tv.tv_usec / 1000));
}

std::int64_t RealClock::SecondMark() {
  struct timespec ts {};
  if (clock_gettime(CLOCK_REALTIME_COARSE, &ts) != 0) return kNoSecondMark;
  return static_cast<std::int64_t>(ts.tv_sec);
}

int MsUntilNextMinute(const LocalDateTime& t) {
  const int ms = (59 - t.second) * 1000 + (1000 - t.millisecond);
  return ms < 1 ? 1 : ms;
}

std::int64_t MonotonicMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

std::int64_t CoarseMonotonicNs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace tarvelin::platform
