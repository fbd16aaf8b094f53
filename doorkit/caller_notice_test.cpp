#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "doorkit/kit.h"
#include "support/kit_fixture.h"

namespace tarvelin::testing {
namespace {

// The wait after a last line: the Enter that went with the host's menu key (it reaches the
// door up to a second later) does not end it; any other key, or an Enter after that second,
// does; with no key it ends after its bound.
TEST(LastLineWaitTest, TheMenusEnterDoesNotEndIt) {
  const struct {
    const char* name;
    std::vector<std::pair<std::int64_t, std::string>> keys;  // at that many ms, these bytes
    std::int64_t ends_at;
  } cases[] = {
      {"no key", {}, doorkit::kLastLineMs},
      {"a key", {{300, "x"}}, 300},
      {"the menu's Enter, then a key", {{300, "\r"}, {2000, "x"}}, 2000},
      {"the menu's CR LF and CR NUL",
       {{100, "\r\n"}, {400, std::string("\r\0", 2)}},
       doorkit::kLastLineMs},
      {"an Enter after the first second", {{1200, "\r"}}, 1200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitFixture f;
    f.GoRemote(true, 60);
    const std::int64_t start = f.clock.elapsed_ms();
    std::size_t next = 0;
    f.waiter.on_wait = [&](int timeout_ms) {
      std::int64_t step = timeout_ms < 0 ? 1 : timeout_ms;
      if (next < c.keys.size())
        step = std::min(step, start + c.keys[next].first - f.clock.elapsed_ms());
      f.clock.Advance(std::max<std::int64_t>(step, 0));
      while (next < c.keys.size() && f.clock.elapsed_ms() - start >= c.keys[next].first)
        f.line.QueueInput(c.keys[next++].second);
    };
    f.kit.AwaitKeyWithin(doorkit::kLastLineMs);
    EXPECT_EQ(f.clock.elapsed_ms() - start, c.ends_at);
    EXPECT_FALSE(f.line.has_input());  // nothing left for the host's menu
  }
}

}  // namespace
}  // namespace tarvelin::testing
