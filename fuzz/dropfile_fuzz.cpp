// DORINFO1.DEF and EXITINFO.BBS of any content and length: the session start reads both and
// converts a 644-byte EXITINFO.BBS; the exit procedure converts it back.
#include "doorkit/kit.h"
#include "fuzz_support.h"
#include "support/kit_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelin;
  fuzz::EnterScratchDirectory();
  if (size < 2) return 0;
  // The first byte splits the input between the two files; its low bit asks for the QuickBBS
  // size, so that the conversions run often.
  const std::size_t split = std::min<std::size_t>(data[0] * 4u, size - 1);
  std::string_view rest = fuzz::AsText(data + 1, size - 1);
  std::string dorinfo(rest.substr(0, split));
  std::string exitinfo(rest.substr(split));
  if (data[0] & 1) exitinfo.resize(644, '\0');
  fuzz::WriteFile("DORINFO1.DEF", dorinfo);
  fuzz::WriteFile("EXITINFO.BBS", exitinfo);
  testing::KitFixture f;
  fuzz::RunCatchingEnd([&] { f.kit.StartDoorSession("", '1'); });
  fuzz::RunCatchingEnd([&] { f.kit.DoorExitHandler(); });
  return 0;
}
