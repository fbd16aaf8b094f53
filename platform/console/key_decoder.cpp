#include "platform/console/key_decoder.h"

#include "platform/cp437.h"

namespace tarvelin::platform {

namespace {

struct KeySequence {
  std::string_view bytes;
  std::uint8_t scan_code;
};

// What the common terminals send (xterm and its kin, the VT220 forms, the Linux console, rxvt,
// and the ANSI-BBS terminals: SyncTERM and NetRunner send ESC[K for End, ESC[@ for Insert,
// ESC[V and ESC[U for PgUp and PgDn, ESC Ot for F5), with the DOS scan code of the key.
constexpr KeySequence kSequences[] = {
    {"\x1bOP", 59},    {"\x1bOQ", 60},   {"\x1bOR", 61},   {"\x1bOS", 62},   {"\x1b[11~", 59},
    {"\x1b[12~", 60},  {"\x1b[13~", 61}, {"\x1b[14~", 62}, {"\x1b[[A", 59},  {"\x1b[[B", 60},
    {"\x1b[[C", 61},   {"\x1b[[D", 62},  {"\x1b[[E", 63},  {"\x1b[15~", 63}, {"\x1b[17~", 64},
    {"\x1b[18~", 65},  {"\x1b[19~", 66}, {"\x1b[20~", 67}, {"\x1b[21~", 68}, {"\x1b[A", 72},
    {"\x1b[B", 80},    {"\x1b[C", 77},   {"\x1b[D", 75},   {"\x1bOA", 72},   {"\x1bOB", 80},
    {"\x1bOC", 77},    {"\x1bOD", 75},   {"\x1b[H", 71},   {"\x1b[F", 79},   {"\x1bOH", 71},
    {"\x1bOF", 79},    {"\x1b[1~", 71},  {"\x1b[4~", 79},  {"\x1b[7~", 71},  {"\x1b[8~", 79},
    {"\x1b[2~", 82},   {"\x1b[3~", 83},  {"\x1b[5~", 73},  {"\x1b[6~", 81},  {"\x1b[23~", 133},
    {"\x1b[24~", 134}, {"\x1b[K", 79},   {"\x1b[@", 82},   {"\x1b[V", 73},   {"\x1b[U", 81},
    {"\x1bOt", 63},
};

enum class Match { kComplete, kPartial, kNone };

Match Lookup(std::string_view bytes, std::size_t* length, std::uint8_t* scan_code) {
  bool partial = false;
  for (const KeySequence& seq : kSequences) {
    if (bytes.size() >= seq.bytes.size() && bytes.substr(0, seq.bytes.size()) == seq.bytes) {
      *length = seq.bytes.size();
      *scan_code = seq.scan_code;
      return Match::kComplete;
    }
    if (bytes.size() < seq.bytes.size() && seq.bytes.substr(0, bytes.size()) == bytes)
      partial = true;
  }
  return partial ? Match::kPartial : Match::kNone;
}

// The length of a control sequence that is not in the table (a key with Shift or Ctrl held,
// a key of some other terminal): ESC [ parameters and a final byte, or ESC O and one byte.
// 0 while it is not complete yet, -1 when the bytes are no such sequence.
int UnknownSequenceLength(std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  if (bytes[1] == 'O') return bytes.size() >= 3 ? 3 : 0;
  if (bytes[1] != '[') return -1;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const auto ch = static_cast<unsigned char>(bytes[i]);
    if (ch >= 0x40 && ch <= 0x7E) return static_cast<int>(i + 1);
    if (ch < 0x20 || ch > 0x3F) return -1;
    if (i >= 16) return -1;
  }
  return 0;
}

// A cursor position report, ESC [ row ; column R, as row and column.
bool ParseCursorReport(std::string_view seq, int* row, int* column) {
  if (seq.size() < 6 || seq[1] != '[' || seq.back() != 'R') return false;
  const std::string_view params = seq.substr(2, seq.size() - 3);
  const std::size_t semicolon = params.find(';');
  if (semicolon == std::string_view::npos) return false;
  auto number = [](std::string_view digits, int* out) {
    if (digits.empty() || digits.size() > 4) return false;
    int n = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    *out = n;
    return true;
  };
  return number(params.substr(0, semicolon), row) && number(params.substr(semicolon + 1), column);
}

}  // namespace

bool KeyDecoder::TakeCursorReport(CursorReport* report) {
  if (reports_.empty()) return false;
  *report = reports_.front();
  reports_.pop_front();
  return true;
}

// Gathers a UTF-8 character; a malformed byte is dropped, a character without an accented
// CP437 letter is dropped whole.
void KeyDecoder::FeedUtf8(std::uint8_t ch) {
  if (ch >= 0x80 && ch <= 0xBF) {
    if (utf8_left_ == 0) return;
    utf8_code_ = (utf8_code_ << 6) | (ch & 0x3F);
    if (--utf8_left_ == 0) {
      const int cp437 = UnicodeToCp437(utf8_code_);
      if (cp437 >= 0 && Cp437IsAccentedLetter(static_cast<std::uint8_t>(cp437)))
        keys_.push_back(static_cast<std::uint8_t>(cp437));
    }
    return;
  }
  utf8_left_ = ch >= 0xC2 && ch <= 0xDF   ? 1
               : ch >= 0xE0 && ch <= 0xEF ? 2
               : ch >= 0xF0 && ch <= 0xF4 ? 3
                                          : 0;
  utf8_code_ = ch & (utf8_left_ == 1 ? 0x1F : utf8_left_ == 2 ? 0x0F : 0x07);
}

void KeyDecoder::Feed(std::string_view bytes, std::int64_t now_ms) {
  const bool caller = source_ == Source::kCaller;
  for (const char byte : bytes) {
    if (pending_.empty() && byte != '\x1b') {
      const auto ch = static_cast<std::uint8_t>(byte);
      if (utf8_input_ && ch >= 0x80) {
        FeedUtf8(ch);
        continue;
      }
      utf8_left_ = 0;  // an ASCII byte ends a character that was not complete
      if (caller) {
        keys_.push_back(ch);
      } else if (ch == 127) {
        keys_.push_back(8);  // the Backspace key of most terminals; the PC's gives 8
      } else if (ch == 0) {
        keys_.push_back(0);  // Ctrl-@ or Ctrl-Space: the PC gives it as extended code 3
        keys_.push_back(3);
      } else {
        keys_.push_back(ch);
      }
      continue;
    }
    if (pending_.empty()) pending_since_ms_ = now_ms;
    pending_.push_back(byte);
    Decode(false);
  }
}

void KeyDecoder::Decode(bool timed_out) {
  while (!pending_.empty()) {
    std::size_t length = 0;
    std::uint8_t scan_code = 0;
    const Match match = Lookup(pending_, &length, &scan_code);
    if (match == Match::kComplete) {
      keys_.push_back(0);
      keys_.push_back(scan_code);
      pending_.erase(0, length);
    } else {
      const int unknown = UnknownSequenceLength(pending_);
      if (match == Match::kPartial || unknown == 0) {
        if (!timed_out) return;  // wait for the rest of the sequence
      } else if (unknown > 0) {
        // A key we do not know is dropped; so is a cursor position report, kept for the one
        // who asked.
        CursorReport report{};
        if (ParseCursorReport(std::string_view(pending_).substr(0, unknown), &report.row,
                              &report.column))
          reports_.push_back(report);
        pending_.erase(0, static_cast<std::size_t>(unknown));
        continue;
      }
      // No sequence, or one that never completed: the ESC is the Esc key, and what follows
      // it is typed text.
      keys_.push_back(27);
      std::string rest = pending_.substr(1);
      pending_.clear();
      timed_out = false;
      Feed(rest, pending_since_ms_);
      return;
    }
  }
}

void KeyDecoder::Settle(std::int64_t now_ms) {
  if (!pending_.empty() && now_ms - pending_since_ms_ >= EscTimeoutMs()) Decode(true);
}

int KeyDecoder::MsUntilSettled(std::int64_t now_ms) const {
  if (pending_.empty()) return -1;
  const std::int64_t left = pending_since_ms_ + EscTimeoutMs() - now_ms;
  return left < 1 ? 1 : static_cast<int>(left);
}

std::uint8_t KeyDecoder::TakeKey() {
  if (keys_.empty()) return 0;
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace tarvelin::platform
