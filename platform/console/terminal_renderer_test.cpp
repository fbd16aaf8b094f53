#include "platform/console/terminal_renderer.h"

#include <gtest/gtest.h>

namespace tarvelin::platform {
namespace {

TerminalFrame Blank() {
  Screen s;
  s.Clear(0x07);
  return TerminalFrame::Of(s);
}

TEST(AttributeSequenceTest, PcColoursAsAnsi) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x70, "\x1b[0;30;47m"}, {0x0C, "\x1b[0;91;40m"},
      {0x1E, "\x1b[0;93;44m"},   {0x06, "\x1b[0;33;40m"}, {0x08, "\x1b[0;90;40m"},
      {0x8F, "\x1b[0;97;40;5m"}, {0x53, "\x1b[0;36;45m"}, {0x21, "\x1b[0;34;42m"},
  };
  for (const auto& [attr, expected] : cases)
    EXPECT_EQ(AttributeSequence(attr), expected) << int(attr);
}

TEST(RenderFrameTest, NothingChangedSendsNothing) {
  const TerminalFrame f = Blank();
  EXPECT_EQ(RenderFrame(&f, f), "");
}

TEST(RenderFrameTest, ChangedCellsOnly) {
  const TerminalFrame last = Blank();
  TerminalFrame next = last;
  auto at = [&next](int c, int r) -> Cell& { return next.cells[(r - 1) * 80 + (c - 1)]; };
  at(3, 2) = {'A', 0x1E};
  at(4, 2) = {0xC9, 0x1E};  // a frame corner: UTF-8 on the terminal
  at(7, 2) = {'B', 0x1E};
  at(80, 25) = {'Z', 0x8C};
  next.cursor_column = 10;
  next.cursor_row = 5;
  EXPECT_EQ(RenderFrame(&last, next),
            "\x1b[2;3H\x1b[0;93;44mA\xe2\x95\x94"
            "\x1b[2;7HB"
            "\x1b[25;80H\x1b[0;91;40;5mZ"
            "\x1b[5;10H");
}

TEST(RenderFrameTest, CursorMoveAlone) {
  const TerminalFrame last = Blank();
  TerminalFrame next = last;
  next.cursor_column = 80;
  next.cursor_row = 25;
  EXPECT_EQ(RenderFrame(&last, next), "\x1b[25;80H");
}

TEST(RenderFrameTest, FullDrawWithoutAnEarlierFrame) {
  const TerminalFrame next = Blank();
  std::string expected;
  for (int r = 1; r <= 25; ++r) {
    expected += "\x1b[" + std::to_string(r) + ";1H";
    if (r == 1) expected += "\x1b[0;37;40m";
    expected += std::string(80, ' ');
  }
  expected += "\x1b[1;1H";
  EXPECT_EQ(RenderFrame(nullptr, next), expected);
}

}  // namespace
}  // namespace tarvelin::platform
