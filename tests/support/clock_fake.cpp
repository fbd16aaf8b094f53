#include "support/clock_fake.h"

namespace tarvelin::platform {

void FakeClock::Advance(std::int64_t ms) {
  elapsed_ms_ += ms;
  std::int64_t total = now_.millisecond + ms;
  now_.millisecond = static_cast<int>(total % 1000);
  total = now_.second + total / 1000;
  now_.second = static_cast<int>(total % 60);
  total = now_.minute + total / 60;
  now_.minute = static_cast<int>(total % 60);
  total = now_.hour + total / 60;
  now_.hour = static_cast<int>(total % 24);
  const std::int64_t days = total / 24;
  now_.day_of_week = static_cast<int>((now_.day_of_week + days) % 7);
  now_.day += static_cast<int>(days);
}

}  // namespace tarvelin::platform
