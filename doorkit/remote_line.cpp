// The remote line layer: the kit's only contact with the caller's line. One driver call per
// character into the driver's transmit buffer; unless output is buffered (OUTBUFF=ON) each
// character first waits until the output buffer is empty (Line::WaitOutputEmpty).
//
// What the caller types goes through the caller's key decoder: an ANSI cursor or function key
// arrives as one key in the two-byte form (NUL and the PC's scan code), never as the bytes of
// its sequence, and a cursor position report is no key at all. A lone ESC is settled by the
// decoder's timeout, which the wait for input honours.
#include <algorithm>
#include <string>

#include "doorkit/kit.h"
#include "platform/clock.h"
#include "platform/line/utf8_line.h"

namespace tarvelin::doorkit {

namespace {

// How long the caller's terminal has to answer the character-set question: an answer comes in
// a round trip; a terminal that does not answer at all costs the caller this once.
constexpr int kCharsetAnswerMs = 400;

}  // namespace

std::int64_t DoorKit::MonotonicMs() {
  return services_.monotonic_ms ? services_.monotonic_ms() : platform::MonotonicMs();
}

void DoorKit::TransmitToCaller(std::string_view bytes, bool wait_each) {
  if (!session_.CallerUtf8 || std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return static_cast<unsigned char>(c) < 128;
      })) {
    line_->TransmitEach(bytes, wait_each);
    return;
  }
  std::string utf8;
  for (const char c : bytes) platform::AppendCallerUtf8(static_cast<std::uint8_t>(c), &utf8);
  line_->TransmitEach(utf8, wait_each);
}

void DoorKit::FossilTransmit(std::uint8_t ch) {
  if (!line_) return;
  const char c = static_cast<char>(ch);
  TransmitToCaller(std::string_view(&c, 1), !session_.BufferedOutput);
}

void DoorKit::FossilTransmitEach(std::string_view bytes) {
  if (line_) TransmitToCaller(bytes, !session_.BufferedOutput);
}

void DoorKit::TakeCallerBytes() {
  if (!line_) return;
  bool fed = false;
  std::int64_t now = 0;
  // One key at a time: a caller who floods the line fills no buffer of ours.
  while (!caller_keys_.HasKey() && (line_->Status() & platform::kStatusCharWaiting) != 0) {
    const char byte = static_cast<char>(line_->Receive());
    if (!fed) now = MonotonicMs();
    fed = true;
    caller_keys_.Feed(std::string_view(&byte, 1), now);
  }
  if (caller_keys_.Pending()) caller_keys_.Settle(MonotonicMs());
}

std::uint8_t DoorKit::FossilReceive() {
  if (!caller_keys_.HasKey()) TakeCallerBytes();
  return caller_keys_.TakeKey();
}

std::uint16_t DoorKit::FossilStatus() {
  if (!line_) return 0;
  // A local session takes nothing from a line: a character there only ends a wait.
  if (session_.LocalMode) return line_->Status();
  TakeCallerBytes();
  const std::uint16_t status = line_->Status() & ~platform::kStatusCharWaiting;
  return caller_keys_.HasKey() ? status | platform::kStatusCharWaiting : status;
}

bool DoorKit::RemoteKeyWaiting() {
  return (FossilStatus() & platform::kStatusCharWaiting) != 0;
}

void DoorKit::FossilDeinit() {
  if (line_) line_->Release();
}

bool DoorKit::CarrierDetected() {
  return line_ != nullptr && line_->Carrier();
}

void DoorKit::ChooseCallerCharset() {
  const char* value = services_.get_env ? services_.get_env("TARVELIN_CHARSET") : nullptr;
  bool utf8 = platform::CharsetIsUtf8(value);
  if (platform::CharsetIsAuto(value)) {
    // What auto chose, and why, for the door log's start line.
    std::string why = "not asked: no ANSI graphics";
    if (line_ && !session_.LocalMode && session_.GraphicsMode) utf8 = CallerDecodesUtf8(&why);
    session_.CharsetChoice = std::string(utf8 ? "UTF-8" : "CP437") + " (auto: " + why + ")";
  }
  session_.CallerUtf8 = utf8;
  caller_keys_.SetUtf8Input(utf8);
}

// The character is e-acute, C3 A9: a terminal that decodes UTF-8 shows one glyph, one that
// takes bytes as CP437 shows two (a host that converts CP437 to UTF-8 for its callers converts
// each byte, so its callers answer two as well, and the door rightly keeps CP437). The cursor
// then goes back to where it stood and the one or two glyphs are wiped.
bool DoorKit::CallerDecodesUtf8(std::string* why) {
  line_->TransmitEach("\x1b[6n\xc3\xa9\x1b[6n", false);
  line_->Flush();
  platform::KeyDecoder::CursorReport reports[2]{};
  int got = 0;
  const std::int64_t deadline = MonotonicMs() + kCharsetAnswerMs;
  for (;;) {
    // Keys typed meanwhile stay in the decoder for the first reads; the reports are ours.
    for (int n = 0; n < 4096 && (line_->Status() & platform::kStatusCharWaiting) != 0; ++n) {
      const char byte = static_cast<char>(line_->Receive());
      caller_keys_.Feed(std::string_view(&byte, 1), MonotonicMs());
    }
    while (got < 2 && caller_keys_.TakeCursorReport(&reports[got])) ++got;
    if (got == 2 || !line_->Carrier()) break;
    const std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    int timeout = static_cast<int>(left);
    if (const int line_max = line_->MaxWaitMs(); line_max >= 0)
      timeout = std::min(timeout, line_max);
    services_.waiter->Wait(line_->PollFd(), -1, timeout, line_->HangUpFd());
  }
  if (got < 2) {
    line_->TransmitEach("\b\b  \b\b", false);
    *why = got == 0 ? "no answer within 0.4 s" : "one answer only within 0.4 s";
    return false;
  }
  const std::string back =
      "\x1b[" + std::to_string(reports[0].row) + ";" + std::to_string(reports[0].column) + "H";
  line_->TransmitEach(back + "  " + back, false);
  const int moved = reports[1].column - reports[0].column;
  *why = reports[1].row != reports[0].row
             ? "the cursor went to another row"
             : "the cursor moved " + std::to_string(moved) + (moved == 1 ? " column" : " columns");
  return reports[1].row == reports[0].row && moved == 1;
}

}  // namespace tarvelin::doorkit
