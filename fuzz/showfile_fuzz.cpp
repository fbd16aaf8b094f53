// Display files of any content through the viewer, in a local session whose keyboard answers
// every wait with Enter.
#include "doorkit/kit.h"
#include "fuzz_support.h"
#include "support/kit_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelin;
  fuzz::EnterScratchDirectory();
  static bool once = false;
  if (!once) {
    once = true;
    fuzz::WriteFile("EXITINFO.BBS", std::string(476, '\x41'));
  }
  fuzz::WriteFile("SHOW.TXT", fuzz::AsText(data, size));
  testing::KitFixture f;
  f.session().GraphicsMode = size > 0 && (data[0] & 1);
  f.session().PageLength = 3;
  f.max_idle_waits = 10;
  f.waiter.on_wait = [&](int) {
    if (f.waiter.waits > f.max_idle_waits) throw platform::ProgramEnd(99);
    f.console.QueueKeys("\r");
  };
  fuzz::RunCatchingEnd([&] {
    f.kit.ShowFile(doorkit::colour::kCyan, doorkit::PauseMode::kMore, doorkit::colour::kYellow,
                   "SHOW.TXT", "");
  });
  return 0;
}
