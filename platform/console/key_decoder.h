// Turning the bytes that a terminal sends for the sysop's keys into the keys a PC keyboard gives:
// ordinary characters as they are, extended keys (function keys, cursor keys, Home, End, PgUp,
// PgDn, Ins, Del) as a zero followed by the DOS scan code. Sequences are looked up in a table;
// the bytes gathered so far are a complete sequence, the start of one (wait for more), or none.
// A lone ESC is settled by a short timeout: when nothing completes it in time it is the Esc key.
// An ESC followed at once by a letter that starts no sequence is the Esc key and then the letter.
// Pure: bytes and the monotonic time in, keys out.
//
// The same decoder reads the caller's line (Source::kCaller), where the terminals of callers
// (SyncTERM, NetRunner, PuTTY, xterm and their kin) send the same kinds of sequences. There a
// NUL and DEL are passed as they are (the caller's own two-byte form begins with NUL, and
// the line editor takes DEL as backspace), the ESC timeout is longer (the bytes of a sequence
// may come in separate packets), a cursor position report (the answer to ESC[6n) is kept
// apart instead of becoming keys, and with UTF-8 input on, a UTF-8 character becomes its
// CP437 accented letter, or nothing when it has none.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace tarvelin::platform {

class KeyDecoder {
 public:
  enum class Source : std::uint8_t { kSysopTerminal, kCaller };
  static constexpr int kEscTimeoutMs = 100;
  static constexpr int kCallerEscTimeoutMs = 250;

  explicit KeyDecoder(Source source = Source::kSysopTerminal) : source_(source) {}

  // The caller's terminal sends UTF-8.
  void SetUtf8Input(bool on) { utf8_input_ = on; }

  struct CursorReport {
    int row, column;
  };
  // The oldest cursor position report received and not yet taken, if any.
  bool TakeCursorReport(CursorReport* report);

  // Bytes read from the terminal at time now_ms.
  void Feed(std::string_view bytes, std::int64_t now_ms);
  // Settles a pending ESC once its time is up.
  void Settle(std::int64_t now_ms);
  // Milliseconds until a pending ESC is settled (at least 1), or -1 when nothing is pending.
  int MsUntilSettled(std::int64_t now_ms) const;

  bool HasKey() const { return !keys_.empty(); }
  // Forgets the keys not yet taken and a sequence not yet complete.
  void DiscardKeys() {
    keys_.clear();
    pending_.clear();
    utf8_left_ = 0;
  }
  // The bytes of a sequence not yet complete are waiting (a lone ESC, perhaps).
  bool Pending() const { return !pending_.empty(); }
  std::uint8_t TakeKey();

 private:
  void Decode(bool timed_out);
  void FeedUtf8(std::uint8_t byte);
  int EscTimeoutMs() const {
    return source_ == Source::kCaller ? kCallerEscTimeoutMs : kEscTimeoutMs;
  }

  Source source_;
  bool utf8_input_ = false;
  char32_t utf8_code_ = 0;  // the UTF-8 character being gathered
  int utf8_left_ = 0;       // its continuation bytes still to come
  std::deque<CursorReport> reports_;
  std::string pending_;  // bytes of a sequence not yet complete
  std::int64_t pending_since_ms_ = 0;
  std::deque<std::uint8_t> keys_;
};

}  // namespace tarvelin::platform
