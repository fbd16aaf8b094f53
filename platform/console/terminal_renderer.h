// Drawing the emulated screen on the sysop's terminal. A frame is what the terminal shows: the
// cells and the cursor. The renderer turns the frame the terminal has (or none) and the frame
// it should have into the bytes that change the one into the other: cursor positioning, colour
// and the UTF-8 form of each CP437 glyph, for the changed cells only, all within the 80x25 area
// (the terminal's autowrap is switched off, so the last column never scrolls it). No I/O.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/console/screen.h"

namespace tarvelin::platform {

struct TerminalFrame {
  std::array<Cell, Screen::kCells> cells{};
  int cursor_column = 1, cursor_row = 1;
  bool operator==(const TerminalFrame&) const = default;

  static TerminalFrame Of(const Screen& screen);
};

// The SGR sequence for a PC attribute: reset, then the foreground (bright ones as 90-97), the
// background and blink (attribute bit 7).
std::string AttributeSequence(std::uint8_t attr);

// Bytes that turn last into next; with last null, every cell is drawn.
std::string RenderFrame(const TerminalFrame* last, const TerminalFrame& next);

}  // namespace tarvelin::platform
