// Raw mode for a tty used as the caller's line. Like cfmakeraw, but only the input and output
// processing and the local modes change: the speed, the character size and parity, CLOCAL and
// HUPCL (so DTR is never dropped by us) and flow control (IXON, IXOFF, CRTSCTS) stay as the
// BBS or the sysop set them. A pty that a BBS starts in cooked mode (ECHO, ICANON, ICRNL,
// ISTRIP, OPOST|ONLCR) would otherwise echo the caller's keys, hand them over a line at a time,
// turn Enter into LF, strip bit 7 and add a CR to every LF the door sends.
#pragma once

#include <termios.h>

namespace tarvelin::platform {

// The raw form of the modes: no echo, no line editing, no signals from keys, no translation
// of CR or LF either way, 8-bit input, reads return as soon as one byte is there.
termios RawLineModes(const termios& modes);

// Puts the tty on fd into raw mode and keeps its modes in *saved. False when fd is no tty or
// its modes cannot be read or set.
bool SetRawLineModes(int fd, termios* saved);

// Gives the tty its saved modes back at once (not after draining: a flow-controlled line
// could make that wait for ever).
void RestoreLineModes(int fd, const termios& saved);

}  // namespace tarvelin::platform
