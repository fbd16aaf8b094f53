#include "doorkit/remote_line.h"

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/line/utf8_line.h"
#include "platform/termination.h"

namespace tarvelin::doorkit {

namespace {

// How long the caller's terminal has to answer the character-set question: an answer comes in
// a round trip; a terminal that does not answer at all costs the caller this once.
constexpr int kCharsetAnswerMs = 400;

// Runs one operation on the line between two looks at the terminating signals: the line
// itself never ends the program, it only stops waiting once a signal has arrived.
template <typename Op>
auto Checked(Op op) {
  platform::CheckTermination();
  if constexpr (std::is_void_v<decltype(op())>) {
    op();
    platform::CheckTermination();
  } else {
    auto result = op();
    platform::CheckTermination();
    return result;
  }
}

}  // namespace

RemoteLine::RemoteLine(const DoorSession& session, platform::EventWaiter* waiter,
                       std::function<std::int64_t()> monotonic_ms)
    : session_(session), waiter_(waiter), monotonic_ms_(std::move(monotonic_ms)) {}

RemoteLine::~RemoteLine() = default;

void RemoteLine::Adopt(std::unique_ptr<platform::Line> line) {
  owned_line_ = std::move(line);
  line_ = owned_line_.get();
}

std::int64_t RemoteLine::MonotonicMs() {
  return monotonic_ms_ ? monotonic_ms_() : platform::MonotonicMs();
}

void RemoteLine::Transmit(std::string_view bytes) {
  Send(bytes, !session_.BufferedOutput);
}

void RemoteLine::Send(std::string_view bytes, bool wait_each) {
  if (!line_) return;
  if (!session_.CallerUtf8 || std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return static_cast<unsigned char>(c) < 128;
      })) {
    Checked([&] { line_->TransmitEach(bytes, wait_each); });
    return;
  }
  std::string utf8;
  for (const char c : bytes) platform::AppendCallerUtf8(static_cast<std::uint8_t>(c), &utf8);
  Checked([&] { line_->TransmitEach(utf8, wait_each); });
}

std::uint16_t RemoteLine::TakeCallerBytes() {
  // One look at the line decides: what it announces is taken into the decoder before the
  // answer, so no byte the line has read can sit there unannounced while the kit waits on a
  // descriptor that no longer shows it. One key at a time: a caller who floods the line fills
  // no buffer of ours.
  caller_keys_.SetUtf8Input(session_.CallerUtf8);
  std::uint16_t status = LineStatus();
  bool fed = false;
  std::int64_t now = 0;
  while (!caller_keys_.HasKey() && (status & platform::kStatusCharWaiting) != 0) {
    const char byte = static_cast<char>(Checked([&] { return line_->Receive(); }));
    if (!fed) now = MonotonicMs();
    fed = true;
    caller_keys_.Feed(std::string_view(&byte, 1), now);
    status = LineStatus();
  }
  if (caller_keys_.Pending()) caller_keys_.Settle(MonotonicMs());
  return status;
}

std::uint16_t RemoteLine::Status() {
  if (!line_) return 0;
  if (session_.LocalMode) return LineStatus();
  const std::uint16_t status = TakeCallerBytes() & ~platform::kStatusCharWaiting;
  return caller_keys_.HasKey() ? status | platform::kStatusCharWaiting : status;
}

std::uint16_t RemoteLine::LineStatus() {
  return line_ ? Checked([&] { return line_->Status(); }) : 0;
}

std::uint8_t RemoteLine::Receive() {
  if (line_ && !caller_keys_.HasKey()) TakeCallerBytes();
  return caller_keys_.TakeKey();
}

void RemoteLine::DiscardInput() {
  if (line_) Checked([&] { line_->DiscardInput(); });
  caller_keys_.DiscardKeys();
}

void RemoteLine::SetBuffered(bool on) {
  if (line_) Checked([&] { line_->SetBuffered(on); });
}

void RemoteLine::Flush() {
  if (line_) Checked([&] { line_->Flush(); });
}

bool RemoteLine::Carrier() {
  return line_ != nullptr && Checked([&] { return line_->Carrier(); });
}

std::string RemoteLine::LossReason() const {
  return line_ ? line_->LossReason() : "";
}

void RemoteLine::Release() {
  // The exit procedure's: it runs with the signal checks off and never ends the program.
  if (line_) line_->Release();
}

LineWait RemoteLine::WaitPlan() {
  LineWait wait;
  if (line_) {
    wait.poll_fd = line_->PollFd();
    wait.hang_up_fd = line_->HangUpFd();
    wait.max_ms = line_->MaxWaitMs();
  }
  if (wait.max_ms != 0 && caller_keys_.Pending()) {
    const int settle = caller_keys_.MsUntilSettled(MonotonicMs());
    if (settle >= 0 && (wait.max_ms < 0 || settle < wait.max_ms)) wait.max_ms = settle;
  }
  return wait;
}

// The character is e-acute, C3 A9: a terminal that decodes UTF-8 shows one glyph, one that
// takes bytes as CP437 shows two (a host that converts CP437 to UTF-8 for its callers converts
// each byte, so its callers answer two as well, and the door rightly keeps CP437). The cursor
// then goes back to where it stood and the one or two glyphs are wiped.
bool RemoteLine::CallerDecodesUtf8(std::string* why) {
  Checked([&] {
    line_->TransmitEach("\x1b[6n\xc3\xa9\x1b[6n", false);
    line_->Flush();
  });
  platform::KeyDecoder::CursorReport reports[2]{};
  int got = 0;
  const std::int64_t deadline = MonotonicMs() + kCharsetAnswerMs;
  for (;;) {
    // Keys typed meanwhile stay in the decoder for the first reads; the reports are ours.
    for (int n = 0; n < 4096 && (LineStatus() & platform::kStatusCharWaiting) != 0; ++n) {
      const char byte = static_cast<char>(Checked([&] { return line_->Receive(); }));
      caller_keys_.Feed(std::string_view(&byte, 1), MonotonicMs());
    }
    while (got < 2 && caller_keys_.TakeCursorReport(&reports[got])) ++got;
    if (got == 2 || !Carrier()) break;
    const std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    int timeout = static_cast<int>(left);
    if (const int line_max = line_->MaxWaitMs(); line_max >= 0)
      timeout = std::min(timeout, line_max);
    if (timeout > 0) waiter_->Wait(line_->PollFd(), -1, timeout, line_->HangUpFd());
  }
  if (got < 2) {
    Send("\b\b  \b\b", false);
    *why = got == 0 ? "no answer within 0.4 s" : "one answer only within 0.4 s";
    return false;
  }
  const std::string back =
      "\x1b[" + std::to_string(reports[0].row) + ";" + std::to_string(reports[0].column) + "H";
  Send(back + "  " + back, false);
  const int moved = reports[1].column - reports[0].column;
  *why = reports[1].row != reports[0].row
             ? "the cursor went to another row"
             : "the cursor moved " + std::to_string(moved) + (moved == 1 ? " column" : " columns");
  return reports[1].row == reports[0].row && moved == 1;
}

}  // namespace tarvelin::doorkit
