// Kit start-up and time keeping: the start values of the session, the minute-by-minute charge
// of the caller's time, and the carrier, time-limit and inactivity ends (exit codes 1, 2, 3).
#include <cctype>
#include <cstdint>
#include <string>

#include "doorkit/exit_codes.h"
#include "doorkit/helpers.h"
#include "doorkit/kit.h"
#include "platform/program_end.h"

namespace tarvelin::doorkit {

void DoorKit::DoorKitStart() {
  // Record files are always opened read-write with sharing allowed (RecordFile), the DOS open
  // mode 42h; there is nothing to set here. Nor is there a video adapter to detect: the
  // emulated screen is a colour screen that needs no retrace wait, drawn into directly.
  Text<12> outbuff;
  if (services_.get_env) {
    if (const char* value = services_.get_env("OUTBUFF")) outbuff = std::string_view(value);
  }
  session_.BufferedOutput = UpperCaseText(outbuff) == "ON";
  const char* log = services_.get_env ? services_.get_env("TARVELIN_LOG") : nullptr;
  door_log_.Open(log ? log : "", services_.clock);
  SetSessionDefaults();
}

void DoorKit::SetSessionDefaults() {
  DoorSession& s = session_;
  s.ExitInfoPath.Clear();
  s.ExitPath.Clear();
  s.QuickBbsTrailer = "TOP";
  s.ExitInfoConverted = false;
  s.ExitInfoInMemory = false;
  s.MinutesLeft = 0;
  s.LastMinuteOfDay = 0;
  s.GraphicsMode = false;
  s.LocalMode = true;
  s.PageLength = 24;
  s.NodeChar = '1';
  s.TextBack = 0;
  s.TextFore = 15;
  s.TextBlink = 0;
  s.ComPort = 0;
  s.InactivityLimit = 5;
  s.ExtendedKey = false;
  s.WaitingForKey = false;
  s.IdleCountdown = 0;
  const platform::LocalDateTime now = services_.clock->Now();
  s.StartDate = DateText(now).view();
  s.StartTime = TimeText(now).view();
}

void DoorKit::SessionTick() {
  if (session_.LocalMode) return;
  // The line says why it lost its carrier (or why it never had one).
  if (!CarrierDetected()) platform::Halt(kExitCarrierLost, remote_.LossReason());
  // Every write comes here, thousands of times a second during a scan. The local minute can
  // only change once the wall clock's second has moved on, or within the last second of a
  // minute, so the time is read again only then; the cheap second mark is taken before the
  // time, and lags it by a few milliseconds at most.
  const std::int64_t mark = services_.clock->SecondMark();
  if (mark != platform::Clock::kNoSecondMark && mark == tick_second_mark_ && tick_before_59_)
    return;
  const platform::LocalDateTime now = services_.clock->Now();
  tick_second_mark_ = mark;
  tick_before_59_ = now.second < 59;
  const auto m = static_cast<std::uint16_t>(now.hour * 60 + now.minute);
  if (m != session_.LastMinuteOfDay) {
    session_.LastMinuteOfDay = m;
    MinuteElapsed();
  }
}

void DoorKit::MinuteElapsed() {
  // Counted without wrapping: a drop file may give the lowest 16-bit value (-32768), which
  // must end the session like any other count of 1 or less, not wrap round to 32767 minutes.
  if (session_.MinutesLeft <= 1) {
    if (session_.MinutesLeft > INT16_MIN) --session_.MinutesLeft;
    platform::Halt(kExitTimeUsedUp, "the caller's time is used up");
  }
  --session_.MinutesLeft;
  if (session_.WaitingForKey) {
    session_.IdleCountdown = static_cast<std::uint8_t>(session_.IdleCountdown - 1);
    if (session_.IdleCountdown == 1) {
      FossilTransmit(7);
    } else if (session_.IdleCountdown == 0) {
      for (int i = 0; i < 3; ++i) FossilTransmit(7);
      remote_.Flush();
      services_.console->Delay(1000);
      platform::Halt(kExitInactive, "the caller was inactive: no key at a prompt for about " +
                                        std::to_string(session_.InactivityLimit) + " minutes");
    }
  }
}

}  // namespace tarvelin::doorkit
