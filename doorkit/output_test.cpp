/*
 * Pins the exact bytes that colour changes send to a graphics caller and the console.
 */
#include <gtest/gtest.h>

#include "support/kit_fixture.h"

namespace tarvelin::doorkit {
namespace {

TEST(OutputTest, ColourSequenceOnlyWhenTheColourChanges) {
  testing::KitFixture f;
  f.GoRemote(/*graphics=*/true);
  f.kit.WriteNoCrLf(0, 15, 0, "a");
  f.kit.WriteNoCrLf(0, 14, 0, "b");
  f.kit.WriteNoCrLf(0, 14, 0, "c");
  // Colour 12 is bright 4, sent as 1 and 31.
  f.kit.WriteCrLf(0, 12, 1, "d");
  EXPECT_EQ(f.line.sent(), "a\x1b[0;1;33;40mbc\x1b[1;5;31;40md\r\n");
  EXPECT_EQ(f.console.output, f.line.sent());
}

}  // namespace
}  // namespace tarvelin::doorkit
