// The caller's Enter as the one CR a modem caller's Enter gives, whatever the other side sends:
// CR NUL and CR LF (telnet clients, raw sockets under inetd or a BBS's "socket" exec mode), CR
// alone, or LF alone (a pty the BBS left cooked). Any other byte passes as it is. One bit of
// state, so a pair split across two reads is still one Enter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvelin::platform {

class EnterFilter {
 public:
  // Appends the bytes to *out, each Enter as one CR.
  void Take(const std::uint8_t* bytes, std::size_t n, std::string* out) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t c = bytes[i];
      if (after_cr_ && (c == 0 || c == '\n')) {
        after_cr_ = false;  // the second half of the Enter just given
        continue;
      }
      after_cr_ = c == '\r';
      out->push_back(static_cast<char>(c == '\n' ? '\r' : c));
    }
  }

 private:
  bool after_cr_ = false;
};

}  // namespace tarvelin::platform
