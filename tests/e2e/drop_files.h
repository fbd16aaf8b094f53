// Drop files for end-to-end runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace tarvelin::testing {

// An EXITINFO.BBS in the 644-byte layout: every byte patterned, with flags, security and
// screen lines set, the texts at 420, 426 and 635 of valid lengths, and the bytes that the
// conversion back rewrites (454 and the twenty texts at 455) holding something else.
inline std::string ExitInfo644() {
  std::string b(644, '\0');
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 13 + 5) & 0xFF);
  b[361] = 0x26;
  b[373] = 100;
  b[374] = 0;
  b[389] = 24;
  b[390] = 0;
  b[420] = 5;
  b[426] = 2;
  b[453] = 0x42;                                    // QbByte453
  b[454] = 0x77;                                    // QbByte454: written back as 1
  b[635] = 3;                                       // QbText635
  for (int i = 0; i < 20; ++i) b[455 + 9 * i] = 4;  // the 20 texts: written back empty
  return b;
}

// A 644-byte EXITINFO.BBS as the door leaves it after converting it to its own layout at the
// start and back at the end, given the file at the start and the caller's 476-byte record at
// the end (the start's own bytes when nothing changed the record): bytes 0-419 and 435-452 of
// the record, its texts at 420 and 426 carried as texts (the length cut to the capacity and that
// many characters, zeros behind them), byte 453 and the trailing text at 635 as they were at the
// start, byte 454 set to 1 and the twenty texts at 455 empty.
inline std::string ExitInfo644AfterSession(const std::string& start, const std::string& record) {
  std::string b(644, '\0');
  auto text = [&b](const std::string& from, std::size_t at, std::size_t capacity) {
    const std::size_t length =
        std::min<std::size_t>(static_cast<unsigned char>(from[at]), capacity);
    b[at] = static_cast<char>(length);
    b.replace(at + 1, length, from, at + 1, length);
  };
  b.replace(0, 420, record, 0, 420);
  text(record, 420, 5);
  text(record, 426, 8);
  b.replace(435, 18, record, 435, 18);
  b[453] = start[453];
  b[454] = 1;
  text(start, 635, 8);
  return b;
}

}  // namespace tarvelin::testing
