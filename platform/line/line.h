// The caller's line: our stand-in for the FOSSIL serial driver. A driver offers exactly what the
// door's remote line layer needs: send one character, take one character, a status word,
// carrier detect and release. Drivers: a serial device or pty, stdio, an inherited descriptor,
// a TCP connection, each optionally wrapped in a telnet filter (line_drivers.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvelin::platform {

inline constexpr std::uint16_t kStatusCharWaiting = 0x0100;  // bit 8
inline constexpr std::uint16_t kStatusOutputEmpty = 0x4000;  // bit 14

// The output bound of the real drivers: a line that accepts no byte of what it was handed for
// this long (a connection whose peer stopped reading, a serial line held by flow control for
// good, a tty queue that does not drain) counts as lost carrier. Half a minute is far beyond
// any flow-control pause of a live caller, and the door cannot hang on a dead line for ever.
// Once a terminating signal has arrived no driver waits for output at all. TARVELIN_OUTPUT_BOUND
// sets another for a run (OutputBoundMs in line_drivers.h).
inline constexpr int kOutputStallLimitMs = 30000;

class Line {
 public:
  virtual ~Line() = default;
  // Hands one character to the line's transmit buffer. Like a FOSSIL driver's, it reaches the
  // kernel in whole writes: when it fills, on Flush (the kit flushes before every wait for
  // input), on Release, and, without OUTBUFF, at the next Status (or within the next few
  // dozen characters handed over) once its oldest character has waited 10 ms, so nothing
  // waits longer than about 20 ms while the door is busy. The caller gets exactly the bytes in the
  // order handed over. A write blocks while the line cannot take it, up to the output bound; a line
  // that stays blocked past it, or a failed write, counts as lost carrier, and from then on
  // characters are dropped. No operation of a line ends the program: once a terminating signal
  // has arrived none of them waits (what the kernel does not take at once is dropped), and the
  // kit, which looks at the signals around every operation, ends it.
  virtual void Transmit(std::uint8_t ch) = 0;
  // Hands the characters over one by one, as Transmit; with wait_each, each after
  // WaitOutputEmpty (the unbuffered way of the door's remote line layer).
  virtual void TransmitEach(std::string_view bytes, bool wait_each) {
    for (const char ch : bytes) {
      if (wait_each) WaitOutputEmpty();
      Transmit(static_cast<std::uint8_t>(ch));
    }
  }
  // Blocks until the output buffer is empty: everything the line has written to the kernel has
  // been accepted (sockets, pipes: a write waits for that itself) or has left the tty's output
  // queue, up to the output bound; past it the line counts as lost (Carrier() false from then
  // on). Characters still gathering in the transmit buffer do not count.
  virtual void WaitOutputEmpty() {}
  // Takes one received character; called only after Status() reported one waiting.
  virtual std::uint8_t Receive() = 0;
  // Status word: kStatusCharWaiting when a received character waits, kStatusOutputEmpty when
  // the output buffer is empty as WaitOutputEmpty means it.
  // Cheap enough to ask once per nodelist record: the real drivers answer from their input
  // buffer and look at the device at most about once per millisecond (and at once on the
  // first call after Flush, which the kit makes before every wait for input).
  virtual std::uint16_t Status() = 0;
  virtual bool Carrier() = 0;
  // Once Carrier() has said false: why, for the sysop ("carrier lost: the caller hung up",
  // "line /dev/ttyS0: cannot open /dev/ttyS0: No such file or directory"); empty while the
  // carrier is there or when the driver cannot tell.
  virtual std::string LossReason() const { return {}; }
  // Gives the line back: flushes what is gathered, restores a tty's modes. Never drops DTR.
  virtual void Release() = 0;
  // Hands the transmit buffer to the kernel. With buffering (OUTBUFF=ON) characters gather in
  // the kit's own buffer, handed over only when it fills, on Flush and on Release.
  virtual void Flush() {}
  // Drops every received character that is waiting now, in the line and in the kernel: keys
  // typed before the door started (the Enter that chose the door from the BBS's menu).
  virtual void DiscardInput() {}
  virtual void SetBuffered(bool) {}
  // Descriptor to poll for input (and hang-up), or -1.
  virtual int PollFd() const { return -1; }
  // A second descriptor to poll for a hang-up only, or -1: the output where it is not the
  // input's file (standard output a pipe of its own), whose reader going away the input never
  // shows. A wait that it ends is followed by a Status that finds the line lost.
  virtual int HangUpFd() const { return -1; }
  // The longest a wait may block before the line wants to be asked again (for a DCD poll),
  // or -1 for no limit; 0 while the line holds received characters not yet taken: the
  // descriptor no longer shows them, so a wait on it would sleep with a key waiting.
  virtual int MaxWaitMs() const { return -1; }
};

}  // namespace tarvelin::platform
