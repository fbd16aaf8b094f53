// The display-file interpreter: a pure reader over a display file's bytes. The viewer
// (DoorKit::ShowFile) takes its steps one by one and does what each says: the bytes to send,
// the kit's clear-screen for ESC [2J, a wait for Enter for Ctrl-A, the caller's data for a
// Ctrl-F or Ctrl-K code, and the page prompt after a counted line. Nothing here reads a file,
// the line or the clock.
//
// Each byte is looked at as the DOS viewer did: a CR is read on to see whether an LF follows
// (a CR LF counts one line), an ESC to see whether "[2J" follows, and each test looks at the
// byte read last, so the sequences chain ("\r\x1b[2J" is one step, and nothing of it is sent).
// A look-ahead that meets the end of the file adds nothing: a CR or an escape sequence cut
// short is sent as far as it was read, and a Ctrl-F or Ctrl-K without its code character is
// dropped. Nothing is ever read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "doorkit/session.h"
#include "doorkit/text.h"
#include "platform/clock.h"

namespace tarvelin::doorkit {

// What the viewer sends for one step: at most 80 characters, as the DOS viewer's string.
using DisplayPiece = Text<80>;

struct DisplayStep {
  bool clear_screen = false;    // ESC [2J: the kit's clear-screen, before anything is sent
  bool wait_for_enter = false;  // Ctrl-A: wait until the caller presses Enter
  enum class Send : std::uint8_t { kBytes, kCtrlF, kCtrlK };
  Send send = Send::kBytes;
  DisplayPiece bytes;  // kBytes: sent as they are (may be empty)
  char code = 0;       // kCtrlF, kCtrlK: the code character
};

class DisplayFileReader {
 public:
  explicit DisplayFileReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The next step; false at the end of the file.
  bool Next(DisplayStep* step);
  // The CR LF pairs read so far.
  std::uint16_t lines() const { return lines_; }

 private:
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  std::uint8_t Take() { return bytes_[pos_++]; }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::uint16_t lines_ = 0;
};

// The caller's data for a Ctrl-F code and the session's or the clock's for a Ctrl-K code ("N/A"
// and the code for one the viewer does not know), from one table of the codes.
DisplayPiece CtrlFText(const DoorSession& session, char code);
DisplayPiece CtrlKText(const DoorSession& session, const platform::LocalDateTime& now, char code);

}  // namespace tarvelin::doorkit
