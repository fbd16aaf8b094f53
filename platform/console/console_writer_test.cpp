#include "platform/console/console_writer.h"

#include <gtest/gtest.h>

#include "support/console_expect.h"

namespace tarvelin::platform {
namespace {

using testing::AttrRun;
using testing::ExpectedAttributes;
using testing::ExpectedText;

struct WriterCase {
  const char* name;
  std::vector<std::string> writes;  // separate calls: sequences may be split between them
  bool ansi;
  std::map<int, std::string> rows;
  int cursor_column, cursor_row;
  std::vector<AttrRun> attrs;  // over a screen of 07h
};

void PrintTo(const WriterCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Scrolled26() {
  std::string s;
  for (int i = 1; i <= 25; ++i) s += std::to_string(i) + "\r\n";
  return s + "26";
}

std::map<int, std::string> RowsAfterScroll() {
  std::map<int, std::string> rows;
  for (int r = 1; r <= 25; ++r) rows[r] = std::to_string(r + 1);
  return rows;
}

const WriterCase kCases[] = {
    {"PlainTextAndLineEnds", {"AB\r\nC"}, true, {{1, "AB"}, {2, "C"}}, 2, 2, {}},
    {"LineFeedKeepsTheColumn", {"AB\nC"}, true, {{1, "AB"}, {2, "  C"}}, 4, 2, {}},
    {"KitColourSequences",
     {"\x1b[0;1;33;40mX\x1b[0;0;36;40mY\x1b[1;5;31;40mZ\x1b[mW\x1b[1mV\x1b[5mU\x1b[0mT\x1b[44mS"},
     true,
     {{1, "XYZWVUTS"}},
     9,
     1,
     {{1, 1, 1, 0x0E},
      {1, 2, 2, 0x03},
      {1, 3, 3, 0x8C},
      {1, 4, 4, 0x07},
      {1, 5, 5, 0x0F},
      {1, 6, 6, 0x8F},
      {1, 7, 7, 0x07},
      {1, 8, 8, 0x17}}},
    {"SequenceSplitOverWrites",
     {"\x1b[0;1;3", "3;40mX", "\x1b", "[0;0;32;40mY"},
     true,
     {{1, "XY"}},
     3,
     1,
     {{1, 1, 1, 0x0E}, {1, 2, 2, 0x02}}},
    {"EraseDisplayClearsInTheStreamColourAndHomes",
     {"ABC\r\nDEF\x1b[0;0;37;44m\x1b[2JX"},
     true,
     {{1, "X"}},
     2,
     1,
     {{1, 1, 80, 0x17},  {2, 1, 80, 0x17},  {3, 1, 80, 0x17},  {4, 1, 80, 0x17},
      {5, 1, 80, 0x17},  {6, 1, 80, 0x17},  {7, 1, 80, 0x17},  {8, 1, 80, 0x17},
      {9, 1, 80, 0x17},  {10, 1, 80, 0x17}, {11, 1, 80, 0x17}, {12, 1, 80, 0x17},
      {13, 1, 80, 0x17}, {14, 1, 80, 0x17}, {15, 1, 80, 0x17}, {16, 1, 80, 0x17},
      {17, 1, 80, 0x17}, {18, 1, 80, 0x17}, {19, 1, 80, 0x17}, {20, 1, 80, 0x17},
      {21, 1, 80, 0x17}, {22, 1, 80, 0x17}, {23, 1, 80, 0x17}, {24, 1, 80, 0x17},
      {25, 1, 80, 0x17}}},
    {"CursorMoves",
     {"\x1b[5;10HA\x1b[2AB\x1b[3CC\x1b[10DD\x1b[BE"},
     true,
     {{3, "     D    B   C"}, {4, "      E"}, {5, "         A"}},
     8,
     4,
     {}},
    {"PositionsAreClampedToTheScreen",
     {"\x1b[99;99H\x1b[9999DQ\x1b[0;0HR\x1b[;5fS"},
     true,
     {{1, "R   S"}, {25, "Q"}},
     6,
     1,
     {}},
    {"SaveAndRestoreCursor",
     {"\x1b[3;3H\x1b[sAB\x1b[10;10H\x1b[uC"},
     true,
     {{3, "  CB"}},
     4,
     3,
     {}},
    {"EraseToEndOfLine",
     {"ABCDEF\x1b[1;3H\x1b[44m\x1b[K"},
     true,
     {{1, "AB"}},
     3,
     1,
     {{1, 3, 80, 0x17}}},
    {"BackspaceBellTab", {"AB\bC\aD\tE\r\b\bF"}, true, {{1, "FCD     E"}}, 2, 1, {}},
    {"FormFeedClearsTheScreen", {"ABC\r\nDEF\x0cG"}, true, {{1, "G"}}, 2, 1, {}},
    {"WrapAtColumn80",
     {std::string(81, 'x')},
     true,
     {{1, std::string(80, 'x')}, {2, "x"}},
     2,
     2,
     {}},
    {"ScrollAtRow25", {Scrolled26()}, true, RowsAfterScroll(), 3, 25, {}},
    {"LastCellWrapsAndScrolls",
     {"top\x1b[25;80HZ"},
     true,
     {{24, std::string(79, ' ') + "Z"}},
     1,
     25,
     {}},
    // An ESC that starts no sequence (ESC X) shows as its glyph, as the PC's teletype does.
    {"UnknownAndMalformedSequencesAreDropped",
     {"\x1b[?7hA\x1b[6nB\x1bXC\x1b[12345678901234567890AD\x1b[3\nE\x1b[1;2;3;4;5;6;7;8;9;10;11;12;"
      "13;14;15;16;17;44mF\x1b[ qG"},
     true,
     {{1, "AB\x1bXCD"}, {2, "      EFG"}},
     10,
     2,
     {}},
    {"ConsoleLibraryWriterShowsEscapesAsGlyphs",
     {"\x1b[2J\x0c\tA\r\nB\bC\aD"},
     false,
     {{1, "\x1b[2J\x0c\tA"}, {2, "CD"}},
     3,
     2,
     {{1, 1, 7, 0x0C}, {2, 1, 2, 0x0C}}},
};

class WriterTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WriterTest, Screen) {
  const WriterCase& c = GetParam();
  Screen screen;
  screen.text_attr = 0x0C;  // the console library's colour: only its own writer uses it
  ConsoleWriter writer;
  for (const std::string& w : c.writes) writer.Write(screen, w, c.ansi);
  EXPECT_EQ(screen.DumpText(), ExpectedText(c.rows));
  EXPECT_EQ(screen.DumpAttributes(), ExpectedAttributes(0x07, c.attrs));
  EXPECT_EQ(screen.cursor_column, c.cursor_column);
  EXPECT_EQ(screen.cursor_row, c.cursor_row);
  EXPECT_TRUE(screen.dirty);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tarvelin::platform
