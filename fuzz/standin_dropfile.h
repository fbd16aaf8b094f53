// The session of a stand-in drop file (DOOR32.SYS or DOOR.SYS) of any content and length:
// without DORINFO1.DEF it gives the session; without EXITINFO.BBS the caller's record is made
// from it in memory, and every display-file code is shown from that record. The first byte
// chooses which of DORINFO1.DEF and EXITINFO.BBS are there too, and whether the environment
// names a line.
#pragma once

#include <cstdio>
#include <string>

#include "doorkit/kit.h"
#include "fuzz_support.h"
#include "support/kit_fixture.h"

namespace tarvelin::fuzz {

inline int RunStandInDropFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  EnterScratchDirectory();
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  WriteFile(name, AsText(data + 1, size - 1));
  std::remove("DORINFO1.DEF");
  std::remove("EXITINFO.BBS");
  if (choice & 1) WriteFile("DORINFO1.DEF", "BBS\r\nSYSOP\r\n\r\nCOM1\r\n2400 BAUD\r\n");
  if (choice & 2) WriteFile("EXITINFO.BBS", std::string(476, '\x5a'));
  WriteFile("CODES.TXT", EveryDisplayCode());
  testing::KitFixture f;
  f.kit.UseLine(&f.line);
  if (choice & 4) f.env["TARVELIN_LINE"] = "stdio";
  RunCatchingEnd([&] {
    f.kit.StartDoorSession("", '1');
    f.kit.ShowFile(0, doorkit::PauseMode::kNone, 0, "CODES.TXT", "");
  });
  RunCatchingEnd([&] { f.kit.DoorExitHandler(); });
  return 0;
}

}  // namespace tarvelin::fuzz
