// Direct drawing on the local screen: the kit's own displays (status line, sysop window) write
// characters and attributes straight into the screen's cells, past the console library and the
// standard output stream, without moving the cursor. The caller never sees any of it.
//
// Cells lie one after another, 80 to a row: a text that runs past column 80 goes on at column 1
// of the next row. Coordinates are not checked, but nothing is ever written outside the screen.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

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

// A rectangle of the screen, corners included.
struct BoxRect {
  int x1, y1, x2, y2;
  bool operator==(const BoxRect&) const = default;
};

// The boxes that ExplodeBox draws before the whole one, in order: from a box of four columns
// and rows at the middle (the whole rectangle in a direction of fewer than four), growing by
// one row up and down and by one column (two when the rectangle is less than twice as wide as
// high) to each side per step, each side stopping at the rectangle's edge, until the last
// equals the rectangle. Signed 16-bit arithmetic, as the kit has always computed it.
std::vector<BoxRect> ExplodeSteps(int x1, int y1, int x2, int y2);

// DrawBox for every step of ExplodeSteps, then for the whole rectangle once more. The steps
// follow each other without a pause: the DOS kit's pause between them was a counting loop
// whose length came from a delay factor that it set to 100 and never changed, and at 100 the
// loop's count (the low 16 bits of 100 x 1000, read as a signed number) is below 1.
void ExplodeBox(platform::Screen& screen, int x1, int y1, int x2, int y2, int fore, int back,
                std::uint16_t style);

}  // namespace tarvelin::doorkit
