// Direct drawing on the local screen: the kit's own displays (status line, sysop window) write
// characters and attributes straight into the screen's cells, past the console library and the
// standard output stream, without moving the cursor. The caller never sees any of it.
//
// Cells lie one after another, 80 to a row: a text that runs past column 80 goes on at column 1
// of the next row. Coordinates are not checked, but nothing is ever written outside the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "doorkit/text.h"
#include "platform/console/screen.h"

namespace tarvelin::doorkit {

// The characters of text, each with attr, from the cell (column, row) on; columns and rows
// count from 1. What would fall before the first cell or after the last (row 25, column 80) is
// dropped. Marks the screen changed.
void PutText(platform::Screen& screen, std::uint8_t column, std::uint8_t row, std::uint8_t attr,
             std::string_view text);

// count copies of ch; empty for 0, one copy for a count above 80.
Text255 RepeatChar(std::uint8_t count, char ch);

// background x 16 OR foreground, kept to 8 bits.
std::uint8_t MakeAttr(int fore, int back);

// Every cell of the rectangle a space in the attribute; an x2 above 80 is taken as 80.
void FillRect(platform::Screen& screen, int x1, int y1, int x2, int y2, int fore, int back);

// The frame lines of the rectangle in the characters of the style: 0 spaces, 1 single line,
// 2 double line, 3 double vertical and single horizontal, 4 single vertical and double
// horizontal; any other style is its low byte as every piece. The inside is not touched.
void DrawFrame(platform::Screen& screen, int x1, int y1, int x2, int y2, int fore, int back,
               std::uint16_t style);

// DrawFrame, then FillRect of the inside.
void DrawBox(platform::Screen& screen, int x1, int y1, int x2, int y2, int fore, int back,
             std::uint16_t style);

// Boxes growing from the middle of the rectangle to the whole of it, then the whole box once
// more. Between two steps the pause of the explode delay: the low 16 bits of delay x 1000 read
// as a signed number, no pause when that is below 1 (so none at the start-up delay of 100),
// otherwise that many microseconds, rounded up to milliseconds, given to pause_ms.
void ExplodeBox(platform::Screen& screen, std::int32_t explode_delay, int x1, int y1, int x2,
                int y2, int fore, int back, std::uint16_t style,
                const std::function<void(int ms)>& pause_ms = {});

// The pause between two ExplodeBox steps in milliseconds (0 for none).
int ExplodePauseMs(std::int32_t explode_delay);

}  // namespace tarvelin::doorkit
