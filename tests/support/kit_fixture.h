// A door kit built on fakes: in-memory console, fake clock, fake waiter and fake line. Tests
// queue the caller's and the sysop's keys, run kit or application operations, and compare what
// was sent to the caller and written to the local console.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "doorkit/kit.h"
#include "platform/program_end.h"
#include "support/clock_fake.h"
#include "support/console_fake.h"
#include "support/end_code.h"
#include "support/line_fake.h"
#include "support/waiter_fake.h"

namespace tarvelin::testing {

class KitFixture {
 public:
  explicit KitFixture(platform::LocalDateTime start = DefaultStart());

  static platform::LocalDateTime DefaultStart() {
    platform::LocalDateTime t;
    t.year = 1994;
    t.month = 1;
    t.day = 5;
    t.day_of_week = 3;
    t.hour = 14;
    t.minute = 7;
    t.second = 33;
    return t;
  }

  // Makes the session remote on the fake line, as the drop-file start would: graphics as given,
  // the minutes left, and the current minute already seen so that no minute is charged at once.
  void GoRemote(bool graphics = false, std::int16_t minutes = 60);

  doorkit::DoorSession& session() { return kit.session(); }

  platform::FakeClock clock;
  platform::FakeConsole console;
  platform::FakeWaiter waiter{&clock};
  platform::FakeLine line;
  std::map<std::string, std::string> env;
  doorkit::DoorKit kit;
  // A wait with nothing queued anywhere means the test forgot an input: after this many waits
  // the fixture throws instead of spinning for ever.
  int max_idle_waits = 100000;
  // The ports the kit asked to open a line for (it gets no line: a remote session without one
  // sees no carrier).
  std::vector<int> opened_ports;
  std::vector<std::string> opened_lines;  // the drop file's own line for each (empty: none)
  std::vector<std::string> notices;       // the sysop's notices, in order
};

// Runs fn and returns the exit code of the program end it brings about, or -1 when it returns.
inline KitFixture::KitFixture(platform::LocalDateTime start)
    : clock(start), kit([this] {
        doorkit::KitServices s;
        s.console = &console;
        s.clock = &clock;
        s.waiter = &waiter;
        s.monotonic_ms = [this] { return clock.elapsed_ms(); };
        s.get_env = [this](const char* name) -> const char* {
          auto it = env.find(name);
          return it == env.end() ? nullptr : it->second.c_str();
        };
        s.notice = [this](const std::string& text) { notices.push_back(text); };
        s.open_line = [this](int port,
                             std::string_view drop_file_line) -> std::unique_ptr<platform::Line> {
          opened_lines.emplace_back(drop_file_line);
          opened_ports.push_back(port);
          return nullptr;
        };
        return s;
      }()) {
  waiter.on_wait = [this](int timeout_ms) {
    if (waiter.waits > max_idle_waits)
      throw std::runtime_error("waiting for input that never comes");
    clock.Advance(timeout_ms < 0 ? 1 : timeout_ms);
  };
  kit.DoorKitStart();
}

inline void KitFixture::GoRemote(bool graphics, std::int16_t minutes) {
  kit.UseLine(&line);
  auto& s = kit.session();
  s.LocalMode = false;
  s.GraphicsMode = graphics;
  s.MinutesLeft = minutes;
  const auto now = clock.Now();
  s.LastMinuteOfDay = static_cast<std::uint16_t>(now.hour * 60 + now.minute);
}

}  // namespace tarvelin::testing
