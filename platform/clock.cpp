#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

#include <cerrno>

namespace tarvelin::platform {

LocalDateTime RealClock::Now() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &tm);
  LocalDateTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.day_of_week = tm.tm_wday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  t.millisecond = static_cast<int>(tv.tv_usec / 1000);
  return t;
}

std::int64_t RealClock::MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void RealClock::SleepMs(int ms) {
  if (ms <= 0) return;
  struct timespec ts {
    ms / 1000, static_cast<long>(ms % 1000) * 1000000L
  };
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int MsUntilNextMinute(const LocalDateTime& t) {
  const int ms = (59 - t.second) * 1000 + (1000 - t.millisecond);
  return ms < 1 ? 1 : ms;
}

}  // namespace tarvelin::platform
