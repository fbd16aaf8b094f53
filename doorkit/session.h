// DoorSession: the kit's one record of session state. The kit start-up gives every field its
// start value; the drop-file session start fills the caller's and the line's fields; the other
// parts of the kit read it and keep their own fields in it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "doorkit/exitinfo.h"
#include "doorkit/text.h"

namespace tarvelin::doorkit {

struct DoorSession {
  bool LocalMode = true;
  std::uint8_t ComPort = 0;  // 0..3 for COM1..COM4
  Text<35> BaudLine;
  Text<35> UserFirstName;
  Text<35> UserFullName;
  Text<255> UserLocation;
  bool GraphicsMode = false;
  std::int16_t SecurityLevel = 0;
  std::int16_t MinutesLeft = 0;
  ExitInfoRecord ExitInfo;
  std::array<Text<8>, 4> FlagText;
  std::uint8_t PageLength = 24;
  bool ExitInfoConverted = false;
  // No EXITINFO.BBS: ExitInfo was made from DOOR32.SYS, DOOR.SYS or DORINFO's values and is
  // never read from or written to a file.
  bool ExitInfoInMemory = false;
  // ExitInfo was made in memory because the EXITINFO.BBS there is stale, an earlier caller's.
  bool ExitInfoStale = false;
  Text<8> QuickBbsTrailer{"TOP"};
  Text<255> ExitPath;
  Text<255> ExitInfoPath;
  char NodeChar = '1';
  bool BufferedOutput = false;
  // The caller's terminal speaks UTF-8 (TARVELIN_CHARSET, or what the terminal answered):
  // bytes from 128 up go out as the UTF-8 form of their CP437 character, and typed accented
  // letters come in as their CP437 letters.
  bool CallerUtf8 = false;
  // With TARVELIN_CHARSET=auto: what it chose and why ("UTF-8 (auto: the cursor moved 1
  // column)"), for the door log; empty otherwise.
  std::string CharsetChoice;
  std::uint8_t TextBack = 0, TextFore = 15, TextBlink = 0;
  std::uint8_t InactivityLimit = 5;
  std::uint8_t IdleCountdown = 0;
  bool WaitingForKey = false;
  std::uint16_t LastMinuteOfDay = 0;
  bool ExtendedKey = false;
  Text<20> StartDate;
  Text<10> StartTime;
  // When several drop files were there: which one the session came from, and why.
  std::string DropFileChoice;
  // The node number a drop file of this run gives (DOOR32.SYS, DOOR.SYS), for the door log;
  // empty when none does (DORINFO alone).
  std::string DropFileNode;
};

}  // namespace tarvelin::doorkit
