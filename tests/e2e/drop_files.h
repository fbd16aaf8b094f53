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
  b[453] = 0x42;                                    // WantChat
  b[454] = 0x77;                                    // MenuDepth
  b[635] = 3;                                       // CurrentMenu
  for (int i = 0; i < 20; ++i) b[455 + 9 * i] = 4;  // the 20 names of the menu stack
  return b;
}

// A 644-byte EXITINFO.BBS as the BBS gets it back after a session, given the file at the start
// and the caller's 476-byte record at the end (the start's own bytes when nothing changed the
// record): the start's file byte for byte, but the caller's flag sets (361-364) and security
// level (373-374), the fields a session changes, as the record holds them.
inline std::string ExitInfo644AfterSession(const std::string& start, const std::string& record) {
  std::string b = start;
  b.replace(361, 4, record, 361, 4);
  b.replace(373, 2, record, 373, 2);
  return b;
}

}  // namespace tarvelin::testing
