#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tarvelin::platform {
namespace {

std::string Show(const LocalDateTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d (%d) %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                t.day_of_week, t.hour, t.minute, t.second, t.millisecond);
  return buf;
}

// A zone two hours ahead of UTC that goes to three hours at 2024-03-31 01:00:00 UTC; with leap,
// instead, a zone whose clock counts a leap second, shown as 01:59:60 after 2017-01-01 01:59:59,
// its seconds since the epoch one ahead from then on. Every conversion is counted.
struct TestZone {
  static constexpr std::time_t kSummer = 1711846800;
  static constexpr std::time_t kLeap = 1483228800;
  bool leap = false;
  int conversions = 0;
  bool Convert(std::time_t seconds, std::tm* out) {
    ++conversions;
    if (leap) {
      const std::time_t local = (seconds >= kLeap ? seconds - 1 : seconds) + 2 * 3600;
      gmtime_r(&local, out);
      if (seconds == kLeap) out->tm_sec = 60;
      return true;
    }
    const std::time_t local = seconds + (seconds >= kSummer ? 3 : 2) * 3600;
    return gmtime_r(&local, out) != nullptr;
  }
  LocalDateTime Direct(std::time_t seconds, int ms) {
    TestZone other{leap, 0};
    LocalTimeCache fresh([&other](std::time_t s, std::tm* out) { return other.Convert(s, out); });
    return fresh.At(seconds, ms);
  }
};

// The clock as the door reads it, several times a second: the same answer as a conversion of
// each instant, with one conversion per local minute, across a change to summer time and a
// clock set back and forwards.
TEST(LocalTimeCacheTest, SameAnswersOneConversionPerMinute) {
  TestZone zone;
  LocalTimeCache cache([&zone](std::time_t s, std::tm* out) { return zone.Convert(s, out); });
  std::vector<std::time_t> instants;
  for (std::time_t s = TestZone::kSummer - 150; s < TestZone::kSummer + 150; ++s) {
    instants.push_back(s);
    instants.push_back(s);  // several writes within one second
  }
  instants.push_back(TestZone::kSummer - 3600);      // set back an hour, into winter time
  instants.push_back(TestZone::kSummer - 3600 + 1);  // same minute
  instants.push_back(TestZone::kSummer - 3600 - 1);  // a second back: the minute before
  instants.push_back(TestZone::kSummer + 86400);     // a day forwards
  int minutes = 0;
  std::int64_t last_minute = -1;
  int ms = 0;
  for (std::time_t s : instants) {
    ms = (ms + 377) % 1000;
    EXPECT_EQ(Show(cache.At(s, ms)), Show(zone.Direct(s, ms))) << s;
    if (s / 60 != last_minute) ++minutes;  // the zone's minutes start at whole UTC minutes
    last_minute = s / 60;
  }
  EXPECT_EQ(zone.conversions, minutes);
  EXPECT_EQ(Show(cache.At(TestZone::kSummer - 1, 999)), "2024-03-31 (0) 02:59:59.999");
  EXPECT_EQ(Show(cache.At(TestZone::kSummer, 0)), "2024-03-31 (0) 04:00:00.000");
}

// A leap second is shown as second 59 and never taken as the start of a minute.
TEST(LocalTimeCacheTest, LeapSecondAsTheZoneShowsIt) {
  TestZone zone;
  zone.leap = true;
  LocalTimeCache cache([&zone](std::time_t s, std::tm* out) { return zone.Convert(s, out); });
  const std::time_t l = TestZone::kLeap;
  for (std::time_t s : {l - 3, l - 1, l, l, l + 1, l + 2, l, l - 1, l + 59, l + 60}) {
    EXPECT_EQ(Show(cache.At(s, 5)), Show(zone.Direct(s, 5))) << s - l;
  }
  EXPECT_EQ(Show(cache.At(l - 1, 1)), "2017-01-01 (0) 01:59:59.001");
  EXPECT_EQ(Show(cache.At(l, 2)), "2017-01-01 (0) 01:59:59.002");
  EXPECT_EQ(Show(cache.At(l + 1, 3)), "2017-01-01 (0) 02:00:00.003");
}

// The real clock answers as localtime_r does.
TEST(LocalTimeCacheTest, RealClockAgreesWithLocaltime) {
  RealClock clock;
  for (int i = 0; i < 3; ++i) {
    const std::time_t before = std::time(nullptr);
    const LocalDateTime t = clock.Now();
    const std::time_t after = std::time(nullptr);
    std::tm a{}, b{};
    localtime_r(&before, &a);
    localtime_r(&after, &b);
    const int got = t.hour * 3600 + t.minute * 60 + t.second;
    const int low = a.tm_hour * 3600 + a.tm_min * 60 + a.tm_sec;
    const int high = b.tm_hour * 3600 + b.tm_min * 60 + b.tm_sec;
    if (high < low) continue;  // midnight or a clock set back in between
    EXPECT_GE(got, low);
    EXPECT_LE(got, high);
    EXPECT_EQ(t.year, a.tm_year + 1900);
  }
}

}  // namespace
}  // namespace tarvelin::platform
