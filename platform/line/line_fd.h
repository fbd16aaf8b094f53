// The real line: one driver for every kind of descriptor the caller can be on (a serial
// device or pty, standard input and output, an inherited socket or tty, a TCP connection),
// optionally speaking telnet. OpenLine (line_drivers.h) picks the descriptors; this file holds
// what they share:
// - Input is read in blocks into our own buffer, at most kInputLimit bytes: while it is full
//   nothing more is read, so a caller flooding bytes cannot make the door grow.
// - Status answers from that buffer at once. Otherwise it looks at the descriptor (poll with no
//   timeout, then a read) at most once per tick of CLOCK_MONOTONIC_COARSE (1 to 4 ms, one
//   clock read of a few nanoseconds), and always on the first call after Flush, which the kit
//   makes before each wait: the nodelist scan asks a million times per search, and a key that
//   woke the wait is seen at once.
// - Output: characters gather in the transmit buffer, at most kOutputLimit bytes, handed to
//   the kernel in whole writes when it is full, on Flush and on Release, and without OUTBUFF
//   also once the oldest has waited 10 ms (looked at by Status, which the scan asks every few
//   records, and by every kTransmitClockEvery-th character of Transmit). A kernel that takes
//   nothing is waited for in poll(2), together with the termination self-pipe, up to the output
//   bound (no byte accepted for kOutputStallLimitMs); past it the line is lost. The output buffer
//   counts as empty once the kernel has taken every write and, on a tty, its output queue has
//   drained (TIOCOUTQ, asked only after a write, until it is seen empty).
// - Lost carrier: end of input, a failed read or write (EPIPE, ECONNRESET, EIO, ...), a hang-up,
//   DCD dropping where the tty has modem lines (read by TIOCMGET, at most once per ms and at
//   least every kDcdPollMs during waits), an output of its own (not the input's file) that
//   reports an error or hang-up to poll (a pipe whose reader has gone): waits watch it too. From
//   then on output is dropped and no input reported.
// - Nothing here ends the program: once a terminating signal has arrived no operation waits
//   (output the kernel does not take at once is dropped), and the kit ends the program.
// - A tty is put into raw mode (line_tty.h) for the run; Release and the destructor give it
//   its modes back. Descriptors are never set non-blocking: inherited ones share their state
//   with the BBS. Sockets use MSG_DONTWAIT; other descriptors are written in small pieces
//   after poll has said they take more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/line/line.h"
#include "platform/unique_fd.h"

namespace tarvelin::platform {

inline constexpr int kInputLimit = 64 * 1024;
inline constexpr int kOutputLimit = 4 * 1024;
inline constexpr unsigned kTransmitClockEvery = 256;
inline constexpr int kDcdPollMs = 250;

struct FdLineOptions {
  int in_fd = -1;
  int out_fd = -1;
  bool telnet = false;     // speak telnet to the peer (telnet_filter.h)
  bool watch_dcd = false;  // carrier follows DCD when the tty reports modem lines
  bool raw_tty = true;     // ttys among the descriptors are put into raw mode for the run
  int output_bound_ms = kOutputStallLimitMs;
  // The monotonic clock in nanoseconds that paces the looks at the device, the transmit delay
  // and the output bound; CoarseMonotonicNs when empty. Tests give a clock they move.
  std::function<std::int64_t()> monotonic_ns;
};

// A line on descriptors the door was handed (standard input and output, a BBS's socket): never
// closed by the line.
std::unique_ptr<Line> MakeFdLine(const FdLineOptions& options);
// A line on a descriptor the door opened itself (a connection, a device): it is both in_fd and
// out_fd, and the line closes it when it is destroyed.
std::unique_ptr<Line> MakeFdLine(UniqueFd connection, FdLineOptions options);

// A line that never had carrier: what OpenLine gives when the line cannot be opened. Its
// LossReason is the reason given.
std::unique_ptr<Line> MakeDeadLine(std::string reason);

}  // namespace tarvelin::platform
