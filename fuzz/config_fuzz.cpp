// TARVELIN.CFG of any content.
#include "app/config.h"
#include "fuzz_support.h"
#include "support/console_fake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelin;
  fuzz::EnterScratchDirectory();
  fuzz::WriteFile("TARVELIN.CFG", fuzz::AsText(data, size));
  platform::FakeConsole console;
  fuzz::RunCatchingEnd([&] { (void)app::LoadConfig(console); });
  return 0;
}
