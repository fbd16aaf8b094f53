// The remote line: the kit's only contact with the caller's line. It holds the line (one it
// opened, or one a test lends it), the caller's key decoder and the caller's character set,
// and it keeps the one record of waiting input: what the line announces is taken into the
// decoder before any answer, so a key is either in the decoder or still on the descriptor a
// wait polls, never in between.
//
// Output: one driver call per piece into the driver's transmit buffer; unless output is
// buffered (OUTBUFF=ON) each character first waits until the output buffer is empty
// (Line::WaitOutputEmpty). A caller whose terminal speaks UTF-8 gets every byte from 128 up as
// the UTF-8 form of its CP437 character.
//
// Input: an ANSI cursor or function key arrives as one key in the two-byte form (NUL and the
// PC's scan code), never as the bytes of its sequence, and a cursor position report is no key
// at all. A lone ESC is settled by the decoder's timeout, which the wait for input honours.
//
// The line returns; the ending is here: once a terminating signal has arrived, every
// operation ends the program (exit code 1), before and after it reaches the line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "doorkit/session.h"
#include "platform/console/key_decoder.h"
#include "platform/line/line.h"
#include "platform/waiter.h"

namespace tarvelin::doorkit {

// Where a wait for input may block on the line, and for how long at most.
struct LineWait {
  int poll_fd = -1;
  int hang_up_fd = -1;
  // -1: no limit; 0: no wait at all, the line holds received bytes its descriptor cannot show.
  int max_ms = -1;
};

class RemoteLine {
 public:
  // The session's LocalMode, BufferedOutput and CallerUtf8 decide how the line is used, read
  // at each use. monotonic_ms: the clock of the caller's ESC timeout and of the character-set
  // question.
  RemoteLine(const DoorSession& session, platform::EventWaiter* waiter,
             std::function<std::int64_t()> monotonic_ms);
  ~RemoteLine();
  RemoteLine(const RemoteLine&) = delete;
  RemoteLine& operator=(const RemoteLine&) = delete;

  // The caller's line, or nullptr before one is open.
  platform::Line* line() const { return line_; }
  // A line the kit does not own (a test's); nullptr takes the line away.
  void Use(platform::Line* line) { line_ = line; }
  // A line the kit opened; it is kept until the kit goes.
  void Adopt(std::unique_ptr<platform::Line> line);

  // Writes a two-byte UTF-8 character between two cursor position requests and looks how far
  // the cursor moved: one column means the terminal decodes UTF-8. No answer within the bound
  // means CP437. Keys typed meanwhile are kept for the first reads. What was seen in *why ("the
  // cursor moved 2 columns", "no answer within 0.4 s").
  bool CallerDecodesUtf8(std::string* why);

  // Hands characters to the line (as UTF-8 for a caller that wants it); without OUTBUFF each
  // one after an empty output buffer.
  void Transmit(std::string_view bytes);
  // The status word: kStatusCharWaiting when the decoder holds a key, after one look at the
  // line whose announced bytes it takes; the line's other bits as that look gave them. A
  // local session takes nothing from a line: a character there only ends a wait, and the
  // line's own word is given.
  std::uint16_t Status();
  // The next key (0 when none is waiting).
  std::uint8_t Receive();
  bool KeyWaiting() { return (Status() & platform::kStatusCharWaiting) != 0; }
  // Drops what the caller typed so far, in the line and in the decoder.
  void DiscardInput();
  void SetBuffered(bool on);
  void Flush();
  bool Carrier();
  std::string LossReason() const;
  void Release();

  // The line's part in a wait for input; the decoder's settling ESC shortens it.
  LineWait WaitPlan();

 private:
  // Hands the caller's bytes to the key decoder until it has a key or the line has no more,
  // and settles a lone ESC whose time is up. Returns the line's status word of its last look.
  std::uint16_t TakeCallerBytes();
  std::uint16_t LineStatus();
  void Send(std::string_view bytes, bool wait_each);
  std::int64_t MonotonicMs();

  const DoorSession& session_;
  platform::EventWaiter* waiter_;
  std::function<std::int64_t()> monotonic_ms_;
  platform::Line* line_ = nullptr;
  std::unique_ptr<platform::Line> owned_line_;
  platform::KeyDecoder caller_keys_{platform::KeyDecoder::Source::kCaller};
};

}  // namespace tarvelin::doorkit
