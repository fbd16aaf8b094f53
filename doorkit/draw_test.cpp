#include "doorkit/draw.h"

#include <gtest/gtest.h>

#include "support/console_expect.h"

namespace tarvelin::doorkit {
namespace {

using platform::Screen;
using platform::testing::AttrRun;
using platform::testing::ExpectedAttributes;
using platform::testing::ExpectedText;

Screen Blank() {
  Screen s;
  s.Clear(0x07);
  s.dirty = false;
  return s;
}

TEST(DrawTest, PutTextRunsIntoTheNextRowAndLeavesTheCursor) {
  Screen s = Blank();
  s.cursor_column = 7;
  s.cursor_row = 9;
  PutText(s, 79, 3, 0x1E, "ABCDE");
  EXPECT_EQ(s.DumpText(), ExpectedText({{3, std::string(78, ' ') + "AB"}, {4, "CDE"}}));
  EXPECT_EQ(s.DumpAttributes(), ExpectedAttributes(0x07, {{3, 79, 80, 0x1E}, {4, 1, 3, 0x1E}}));
  EXPECT_EQ(s.cursor_column, 7);
  EXPECT_EQ(s.cursor_row, 9);
  EXPECT_TRUE(s.dirty);
}

TEST(DrawTest, PutTextPastTheLastCellIsDropped) {
  Screen s = Blank();
  PutText(s, 78, 25, 0x70, "ABCDEFG");
  PutText(s, 0, 1, 0x70, "xy");  // column 0 of row 1 lies before the screen
  EXPECT_EQ(s.DumpText(), ExpectedText({{1, "y"}, {25, std::string(77, ' ') + "ABC"}}));
}

TEST(DrawTest, RepeatChar) {
  EXPECT_EQ(RepeatChar(0, '*').view(), "");
  EXPECT_EQ(RepeatChar(3, '*').view(), "***");
  EXPECT_EQ(RepeatChar(80, '*').view(), std::string(80, '*'));
  EXPECT_EQ(RepeatChar(81, '*').view(), "*");
  EXPECT_EQ(RepeatChar(255, '*').view(), "*");
}

TEST(DrawTest, MakeAttr) {
  EXPECT_EQ(MakeAttr(0, 7), 0x70);
  EXPECT_EQ(MakeAttr(15, 0), 0x0F);
  EXPECT_EQ(MakeAttr(14, 1), 0x1E);
  EXPECT_EQ(MakeAttr(15, 15), 0xFF);
  EXPECT_EQ(MakeAttr(0, 16), 0x00);  // kept to 8 bits
}

TEST(DrawTest, FillRectStopsAtColumn80) {
  Screen s = Blank();
  for (int i = 0; i < Screen::kCells; ++i) s.cell(i).ch = '.';
  FillRect(s, 70, 1, 100, 1, 15, 1);
  std::map<int, std::string> rows;
  for (int r = 1; r <= 25; ++r) rows[r] = std::string(80, '.');
  rows[1] = std::string(69, '.') + std::string(11, ' ');
  EXPECT_EQ(s.DumpText(), ExpectedText(rows));
  EXPECT_EQ(s.DumpAttributes(), ExpectedAttributes(0x07, {{1, 70, 80, 0x1F}}));
}

struct FrameCase {
  std::uint16_t style;
  std::string top, side, bottom;  // CP437 pieces for (1,1)-(10,5)
};

TEST(DrawTest, FrameStyles) {
  const FrameCase cases[] = {
      {0, "          ", "          ", "          "},
      {1, "\xDA" + std::string(8, '\xC4') + "\xBF", "\xB3        \xB3",
       "\xC0" + std::string(8, '\xC4') + "\xD9"},
      {2, "\xC9" + std::string(8, '\xCD') + "\xBB", "\xBA        \xBA",
       "\xC8" + std::string(8, '\xCD') + "\xBC"},
      {3, "\xD6" + std::string(8, '\xC4') + "\xB7", "\xBA        \xBA",
       "\xD3" + std::string(8, '\xC4') + "\xBD"},
      {4, "\xD5" + std::string(8, '\xCD') + "\xB8", "\xB3        \xB3",
       "\xD4" + std::string(8, '\xCD') + "\xBE"},
      {7, std::string(10, '\x07'), "\x07        \x07", std::string(10, '\x07')},
      {0x1FE, std::string(10, '\xFE'), "\xFE        \xFE", std::string(10, '\xFE')},
  };
  for (const FrameCase& c : cases) {
    Screen s = Blank();
    for (int i = 0; i < Screen::kCells; ++i) s.cell(i) = {'.', 0x07};
    DrawFrame(s, 1, 1, 10, 5, 14, 1, c.style);
    std::map<int, std::string> rows;
    for (int r = 1; r <= 25; ++r) rows[r] = std::string(80, '.');
    rows[1] = c.top + std::string(70, '.');
    std::string side = c.side;
    for (std::size_t i = 1; i < 9; ++i) side[i] = '.';  // the inside is not touched
    rows[2] = rows[3] = rows[4] = side + std::string(70, '.');
    rows[5] = c.bottom + std::string(70, '.');
    EXPECT_EQ(s.DumpText(), ExpectedText(rows)) << "style " << c.style;
    EXPECT_EQ(s.DumpAttributes(), ExpectedAttributes(0x07, {{1, 1, 10, 0x1E},
                                                            {2, 1, 1, 0x1E},
                                                            {2, 10, 10, 0x1E},
                                                            {3, 1, 1, 0x1E},
                                                            {3, 10, 10, 0x1E},
                                                            {4, 1, 1, 0x1E},
                                                            {4, 10, 10, 0x1E},
                                                            {5, 1, 10, 0x1E}}))
        << "style " << c.style;
  }
}

TEST(DrawTest, StatusLineBlankingBox) {
  Screen s = Blank();
  for (int i = 0; i < Screen::kCells; ++i) s.cell(i).ch = '.';
  DrawBox(s, 1, 24, 80, 25, 0, 7, 0);
  std::map<int, std::string> rows;
  for (int r = 1; r <= 23; ++r) rows[r] = std::string(80, '.');
  EXPECT_EQ(s.DumpText(), ExpectedText(rows));
  EXPECT_EQ(s.DumpAttributes(), ExpectedAttributes(0x07, {{24, 1, 80, 0x70}, {25, 1, 80, 0x70}}));
}

std::string Frame2(int x1, int y1, int x2, int y2, int row) {
  // One row of a double-line box drawn on a blank screen.
  std::string line(80, ' ');
  if (row < y1 || row > y2) return line;
  const auto w = static_cast<std::size_t>(x2 - x1 - 1);
  std::string piece;
  if (row == y1)
    piece = "\xC9" + std::string(w, '\xCD') + "\xBB";
  else if (row == y2)
    piece = "\xC8" + std::string(w, '\xCD') + "\xBC";
  else
    piece = "\xBA" + std::string(w, ' ') + "\xBA";
  line.replace(static_cast<std::size_t>(x1 - 1), piece.size(), piece);
  return line;
}

std::string Box2Dump(int x1, int y1, int x2, int y2) {
  std::map<int, std::string> rows;
  for (int r = 1; r <= 25; ++r) rows[r] = Frame2(x1, y1, x2, y2, r);
  return ExpectedText(rows);
}

TEST(DrawTest, ExplodeBoxOfTheSysopWindow) {
  // Step 1: a column each side and a row up and down per box; the rows are whole after five
  // steps, the columns after 38. 38 growing boxes, then the whole one: 39 in all.
  std::vector<BoxRect> expected;
  for (int i = 0; i < 38; ++i)
    expected.push_back({39 - i, std::max(7 - i, 2), 42 + std::min(i, 37), std::min(10 + i, 14)});
  const std::vector<BoxRect> steps = ExplodeSteps(1, 2, 79, 14);
  ASSERT_EQ(steps.size(), 38u);
  EXPECT_EQ(steps.front(), (BoxRect{39, 7, 42, 10}));
  EXPECT_EQ(steps, expected);

  Screen s = Blank();
  ExplodeBox(s, 1, 2, 79, 14, 15, 0, 2);
  EXPECT_EQ(s.DumpText(), Box2Dump(1, 2, 79, 14));
  std::vector<AttrRun> runs;
  for (int r = 2; r <= 14; ++r) runs.push_back({r, 1, 79, 0x0F});
  EXPECT_EQ(s.DumpAttributes(), ExpectedAttributes(0x07, runs));
}

TEST(DrawTest, ExplodeBoxOfASmallRectangleDrawsTheWholeBoxTwice) {
  for (const auto& [x2, y2] : {std::pair{4, 4}, std::pair{3, 2}, std::pair{1, 1}}) {
    EXPECT_EQ(ExplodeSteps(1, 1, x2, y2), (std::vector<BoxRect>{{1, 1, x2, y2}}))
        << x2 << "x" << y2;
  }
  Screen s = Blank();
  ExplodeBox(s, 1, 1, 4, 4, 15, 0, 2);
  EXPECT_EQ(s.DumpText(), Box2Dump(1, 1, 4, 4));
}

TEST(DrawTest, ExplodeBoxOfAWideRectangleGrowsTwoColumnsAStep) {
  // Twice the rows is more than the columns: step 2, each side stopping at its edge.
  EXPECT_EQ(ExplodeSteps(1, 1, 3, 4),
            (std::vector<BoxRect>{{1, 1, 3, 4}}));  // fewer than four columns: whole at once
  EXPECT_EQ(ExplodeSteps(1, 1, 6, 4), (std::vector<BoxRect>{{2, 1, 5, 4}}));
  EXPECT_EQ(ExplodeSteps(1, 1, 10, 6), (std::vector<BoxRect>{{4, 2, 7, 5}, {2, 1, 9, 6}}));
}

}  // namespace
}  // namespace tarvelin::doorkit
