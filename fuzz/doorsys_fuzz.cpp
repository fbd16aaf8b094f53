// DOOR.SYS of any content and length, as the session's drop file: without DORINFO1.DEF it gives
// the session; without EXITINFO.BBS the caller's record is made from it in memory, and every
// display-file code is shown from that record. The first byte chooses which of DORINFO1.DEF and
// EXITINFO.BBS are there too.
#include <cstdio>

#include "doorkit/kit.h"
#include "fuzz_support.h"
#include "support/kit_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelin;
  fuzz::EnterScratchDirectory();
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  fuzz::WriteFile("DOOR.SYS", fuzz::AsText(data + 1, size - 1));
  std::remove("DORINFO1.DEF");
  std::remove("EXITINFO.BBS");
  if (choice & 1) fuzz::WriteFile("DORINFO1.DEF", "BBS\r\nSYSOP\r\n\r\nCOM1\r\n2400 BAUD\r\n");
  if (choice & 2) fuzz::WriteFile("EXITINFO.BBS", std::string(476, '\x5a'));
  fuzz::WriteFile("CODES.TXT", fuzz::EveryDisplayCode());
  testing::KitFixture f;
  f.kit.UseLine(&f.line);
  if (choice & 4) f.env["TARVELIN_LINE"] = "stdio";
  fuzz::RunCatchingEnd([&] {
    f.kit.StartDoorSession("", '1');
    f.kit.ShowFile(0, doorkit::PauseMode::kNone, 0, "CODES.TXT", "");
  });
  fuzz::RunCatchingEnd([&] { f.kit.DoorExitHandler(); });
  return 0;
}
