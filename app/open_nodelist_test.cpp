#include <gtest/gtest.h>

#include "app/app.h"
#include "support/console_expect.h"
#include "support/end_code.h"
#include "support/kit_fixture.h"
#include "support/temp_dir.h"

namespace tarvelin::app {
namespace {

// OpenNodelist through the application: every open failure gives the message on the local
// console and the I/O error number of the failed open (2: file not found).
class OpenNodelistTest : public ::testing::Test {
 protected:
  int Open(std::string_view nodelist_path) {
    Application app(f.kit);
    app.config().NodelistPath = nodelist_path;
    return testing::EndCodeOf([&] { app.OpenNodelist(); });
  }
  testing::TempDir dir{/*enter=*/true};
  testing::KitFixture f;
  const std::string message = "\aQNL_DAT.BBS not found! Check the configuration file.\r\n";
};

TEST_F(OpenNodelistTest, MissingFile) {
  f.console.SetTextAttr(0x9E);  // blinking yellow on blue
  f.console.WriteStandardOutput("before");
  EXPECT_EQ(Open(""), 2);
  EXPECT_EQ(f.console.output, "before" + message);
  EXPECT_EQ(f.console.clears, 1);
  // Cleared in the colour it had, then the line in light red on the same background, steady.
  const std::string line = "QNL_DAT.BBS not found! Check the configuration file.";
  EXPECT_EQ(f.console.TextAttr(), 0x1C);
  EXPECT_EQ(f.console.screen().DumpText(), platform::testing::ExpectedText({{1, line}}));
  EXPECT_EQ(
      f.console.screen().DumpAttributes(),
      platform::testing::ExpectedAttributes(0x9E, {{1, 1, static_cast<int>(line.size()), 0x1C}}));
}

TEST_F(OpenNodelistTest, PathWithoutItsFinalSeparatorNamesAnotherFile) {
  dir.MakeDir("nl");
  dir.Write("nl/QNL_DAT.BBS", "");
  EXPECT_EQ(Open("nl/"), -1);
  EXPECT_EQ(Open("nl"), 2);
  EXPECT_EQ(f.console.output, message);
}

// The door only reads the nodelist: a list without write permission (shared read-only, or
// another account's) opens.
TEST_F(OpenNodelistTest, ReadOnlyFileOpens) {
  dir.Write("QNL_DAT.BBS", "", 0444);
  EXPECT_EQ(Open(""), -1);
  EXPECT_EQ(f.console.output, "");
}

TEST_F(OpenNodelistTest, FoundInAnotherCase) {
  dir.MakeDir("NodeList");
  dir.Write("NodeList/qnl_dat.bbs", "");
  EXPECT_EQ(Open("nodelist/"), -1);
  EXPECT_EQ(f.console.output, "");
}

}  // namespace
}  // namespace tarvelin::app
