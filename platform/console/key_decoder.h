// Turning the bytes that a terminal sends for the sysop's keys into the keys a PC keyboard gives:
// ordinary characters as they are, extended keys (function keys, cursor keys, Home, End, PgUp,
// PgDn, Ins, Del) as a zero followed by the DOS scan code. Sequences are looked up in a table;
// the bytes gathered so far are a complete sequence, the start of one (wait for more), or none.
// A lone ESC is settled by a short timeout: when nothing completes it in time it is the Esc key.
// An ESC followed at once by a letter that starts no sequence is the Esc key and then the letter.
// Pure: bytes and the monotonic time in, keys out.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace tarvelin::platform {

class KeyDecoder {
 public:
  static constexpr int kEscTimeoutMs = 100;

  // Bytes read from the terminal at time now_ms.
  void Feed(std::string_view bytes, std::int64_t now_ms);
  // Settles a pending ESC once its time is up.
  void Settle(std::int64_t now_ms);
  // Milliseconds until a pending ESC is settled (at least 1), or -1 when nothing is pending.
  int MsUntilSettled(std::int64_t now_ms) const;

  bool HasKey() const { return !keys_.empty(); }
  std::uint8_t TakeKey();

 private:
  void Decode(bool timed_out);

  std::string pending_;  // bytes of a sequence not yet complete
  std::int64_t pending_since_ms_ = 0;
  std::deque<std::uint8_t> keys_;
};

}  // namespace tarvelin::platform
