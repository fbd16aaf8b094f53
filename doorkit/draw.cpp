#include "doorkit/draw.h"

namespace tarvelin::doorkit {

namespace {

struct FrameChars {
  std::uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};

constexpr FrameChars kFrames[5] = {
    {32, 32, 32, 32, 32, 32},       {218, 191, 192, 217, 196, 179}, {201, 187, 200, 188, 205, 186},
    {214, 183, 211, 189, 196, 186}, {213, 184, 212, 190, 205, 179},
};

FrameChars FrameFor(std::uint16_t style) {
  if (style < 5) return kFrames[style];
  const auto ch = static_cast<std::uint8_t>(style & 0xFF);
  return {ch, ch, ch, ch, ch, ch};
}

// Coordinates reach PutText as bytes, as the screen routine takes them.
std::uint8_t Byte(int v) {
  return static_cast<std::uint8_t>(v);
}

void PutChar(platform::Screen& screen, int column, int row, std::uint8_t attr, std::uint8_t ch) {
  const char c = static_cast<char>(ch);
  PutText(screen, Byte(column), Byte(row), attr, std::string_view(&c, 1));
}

}  // namespace

void PutText(platform::Screen& screen, std::uint8_t column, std::uint8_t row, std::uint8_t attr,
             std::string_view text) {
  if (text.empty()) return;
  int index = (row - 1) * platform::Screen::kColumns + (column - 1);
  for (const char ch : text) {
    // Past the last cell the text is dropped (and so is what would lie before the first):
    // screen memory ends there.
    if (index >= platform::Screen::kCells) break;
    if (index >= 0) screen.cell(index) = platform::Cell{static_cast<std::uint8_t>(ch), attr};
    ++index;
  }
  screen.dirty = true;
}

Text255 RepeatChar(std::uint8_t count, char ch) {
  if (count > 80) count = 1;
  Text255 out;
  for (int i = 0; i < count; ++i) out.Append(ch);
  return out;
}

std::uint8_t MakeAttr(int fore, int back) {
  return static_cast<std::uint8_t>((back * 16) | fore);
}

void FillRect(platform::Screen& screen, int x1, int y1, int x2, int y2, int fore, int back) {
  const std::uint8_t attr = MakeAttr(fore, back);
  if (x2 > 80) x2 = 80;
  const Text255 blanks = RepeatChar(Byte(x2 - x1 + 1), ' ');
  for (int row = y1; row <= y2; ++row) PutText(screen, Byte(x1), Byte(row), attr, blanks);
}

void DrawFrame(platform::Screen& screen, int x1, int y1, int x2, int y2, int fore, int back,
               std::uint16_t style) {
  const std::uint8_t attr = MakeAttr(fore, back);
  const FrameChars f = FrameFor(style);
  const Text255 line = RepeatChar(Byte(x2 - x1 - 1), static_cast<char>(f.horizontal));
  PutChar(screen, x1, y1, attr, f.top_left);
  PutText(screen, Byte(x1 + 1), Byte(y1), attr, line);
  PutChar(screen, x2, y1, attr, f.top_right);
  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    PutChar(screen, x1, row, attr, f.vertical);
    PutChar(screen, x2, row, attr, f.vertical);
  }
  PutChar(screen, x1, y2, attr, f.bottom_left);
  PutText(screen, Byte(x1 + 1), Byte(y2), attr, line);
  PutChar(screen, x2, y2, attr, f.bottom_right);
}

void DrawBox(platform::Screen& screen, int x1, int y1, int x2, int y2, int fore, int back,
             std::uint16_t style) {
  DrawFrame(screen, x1, y1, x2, y2, fore, back, style);
  FillRect(screen, x1 + 1, y1 + 1, x2 - 1, y2 - 1, fore, back);
}

std::vector<BoxRect> ExplodeSteps(int x1, int y1, int x2, int y2) {
  using I16 = std::int16_t;
  auto i16 = [](int v) { return static_cast<I16>(v); };
  const I16 ax1 = i16(x1), ay1 = i16(y1), ax2 = i16(x2), ay2 = i16(y2);
  const I16 step = (2 * (ay2 - ay1 + 1) > ax2 - ax1 + 1) ? 2 : 1;
  I16 right = i16(ax1 + (ax2 - ax1) / 2 + 2);
  I16 left = i16(right - 3);
  I16 bottom = i16(ay1 + (ay2 - ay1) / 2 + 2);
  I16 top = i16(bottom - 3);
  if (ax2 - ax1 < 3) {
    left = ax1;
    right = ax2;
  }
  if (ay2 - ay1 < 3) {
    top = ay1;
    bottom = ay2;
  }
  std::vector<BoxRect> steps;
  do {
    steps.push_back({left, top, right, bottom});
    left = (ax1 + step > left) ? ax1 : i16(left - step);
    if (top > ay1) top = i16(top - 1);
    right = (right + step > ax2) ? ax2 : i16(right + step);
    if (bottom + 1 <= ay2) bottom = i16(bottom + 1);
  } while (!(left == ax1 && top == ay1 && right == ax2 && bottom == ay2));
  return steps;
}

void ExplodeBox(platform::Screen& screen, int x1, int y1, int x2, int y2, int fore, int back,
                std::uint16_t style) {
  for (const BoxRect& b : ExplodeSteps(x1, y1, x2, y2))
    DrawBox(screen, b.x1, b.y1, b.x2, b.y2, fore, back, style);
  DrawBox(screen, x1, y1, x2, y2, fore, back, style);
}

}  // namespace tarvelin::doorkit
