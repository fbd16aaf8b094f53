#include "platform/pc_colour.h"

#include <gtest/gtest.h>

namespace tarvelin::platform {
namespace {

TEST(PcColourTest, EachPcColourAndItsAnsiNumber) {
  struct Case {
    const char* name;
    int pc, ansi;
  };
  // ANSI: 0 black, 1 red, 2 green, 3 yellow (the PC's brown), 4 blue, 5 magenta, 6 cyan, 7 white.
  const Case cases[] = {{"black", 0, 0}, {"blue", 1, 4},    {"green", 2, 2}, {"cyan", 3, 6},
                        {"red", 4, 1},   {"magenta", 5, 5}, {"brown", 6, 3}, {"light grey", 7, 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiColour(c.pc), c.ansi) << c.name;
    EXPECT_EQ(AnsiColourDigit(c.pc), '0' + c.ansi) << c.name;
    EXPECT_EQ(PcColour(c.ansi), c.pc) << c.name;
    EXPECT_EQ(AnsiColour(c.pc + 8), c.ansi) << "bright " << c.name;
  }
}

}  // namespace
}  // namespace tarvelin::platform
