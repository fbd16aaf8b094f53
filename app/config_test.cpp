#include "app/config.h"

#include <gtest/gtest.h>

#include "platform/program_end.h"
#include "support/console_expect.h"
#include "support/console_fake.h"
#include "support/temp_dir.h"

namespace tarvelin::app {
namespace {

struct ConfigCase {
  const char* name;
  std::string file;
  std::string line1, quickbbs, nodelist;
  char node;
  std::string sysop;
  char continue_prompt;
  std::string security;
  std::string flags_a, flags_d;
};

void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Lines(std::initializer_list<std::string_view> lines, std::string_view end = "\r\n") {
  std::string out;
  for (auto l : lines) {
    out += l;
    out += end;
  }
  return out;
}

const std::string k70(70, 'p');

class ConfigTableTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigTableTest, ReadsEachSettingAsItsLineAndCapacityGive) {
  const ConfigCase& c = GetParam();
  testing::TempDir dir(/*enter=*/true);
  dir.Write("TARVELIN.CFG", c.file);
  platform::FakeConsole console;
  ProgramConfig cfg = LoadConfig(console);
  EXPECT_EQ(cfg.Line1.view(), c.line1);
  EXPECT_EQ(cfg.QuickBbsPath.view(), c.quickbbs);
  EXPECT_EQ(cfg.NodelistPath.view(), c.nodelist);
  EXPECT_EQ(cfg.NodeNumber, c.node);
  EXPECT_EQ(cfg.SysopName.view(), c.sysop);
  EXPECT_EQ(cfg.ContinuePrompt, c.continue_prompt);
  EXPECT_EQ(cfg.VisitorSecurity.view(), c.security);
  EXPECT_EQ(cfg.VisitorFlags[0].view(), c.flags_a);
  EXPECT_EQ(cfg.VisitorFlags[3].view(), c.flags_d);
  EXPECT_EQ(console.output, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigTableTest,
    ::testing::Values(ConfigCase{"Plain",
                                 Lines({"TARVELIN", "/bbs/", "/nl/", "1", "Joe Sysop", "My BBS",
                                        "Y", "50", "XnX-n---", "nnnnnnnn", "--------", "XXXXXXXX"}),
                                 "TARVELIN", "/bbs/", "/nl/", '1', "Joe Sysop", 'Y', "50",
                                 "XnX-n---", "XXXXXXXX"},
                      ConfigCase{"CutsAtCapacities",
                                 Lines({"ABCDEFGHIJKLMNOP", k70, k70, "12", "S", "B", "Yes", "100",
                                        "XXXXXXXXXX", "", "", "nnnnnnnnn"}),
                                 "ABCDEFGHIJKL", std::string(66, 'p'), std::string(66, 'p'), '1',
                                 "S", 'Y', "10", "XXXXXXXX", "nnnnnnnn"},
                      ConfigCase{"EmptyNodeLineGivesCrAndSmallYLeavesPromptOff",
                                 Lines({"x", "a", "b", "", "s", "n", "y", "5", "X", "X", "X", "X"}),
                                 "x", "a", "b", '\r', "s", 'y', "5", "X", "X"},
                      ConfigCase{"LfOnlyFileReadsItsTwelveLines",
                                 Lines({"TARVELIN", "/bbs/", "/nl/", "2", "Sysop", "BBS", "N", "20",
                                        "XXXXXXXX", "-", "-", "nnnnnnnn"},
                                       "\n"),
                                 "TARVELIN", "/bbs/", "/nl/", '2', "Sysop", 'N', "20", "XXXXXXXX",
                                 "nnnnnnnn"},
                      ConfigCase{"MixedLineEnds",
                                 "T\r\n/bbs/\n/nl/\r\n\n S \r\nB\nY\r\n7\nX\r\n\r\n\n--------\r\n",
                                 "T", "/bbs/", "/nl/", '\r', " S ", 'Y', "7", "X", "--------"},
                      ConfigCase{"FiveLineFileLeavesTheRestEmpty",
                                 Lines({"T", " /bbs/ ", "", "1", "Sysop"}), "T", " /bbs/ ", "", '1',
                                 "Sysop", 26, "", "", ""},
                      ConfigCase{"CtrlZEndsTheData", "T\r\n/bbs/\r\n/n\x1aX\r\n1\r\n", "T", "/bbs/",
                                 "/n", 26, "", 26, "", "", ""},
                      ConfigCase{"EmptyFile", "", "", "", "", 26, "", 26, "", "", ""}),
    [](const ::testing::TestParamInfo<ConfigCase>& p) { return std::string(p.param.name); });

TEST(ConfigTest, MissingFileWritesTheMessageAndEndsWithFileNotFound) {
  testing::TempDir dir(/*enter=*/true);
  platform::FakeConsole console;
  console.SetTextAttr(0x9E);  // blinking yellow on blue
  console.WriteStandardOutput("before");
  try {
    LoadConfig(console);
    FAIL() << "LoadConfig returned";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.code(), 2);  // the I/O error number of the failed open: file not found
  }
  const std::string message =
      "Configuration file not found!  Be sure to be in the TARVELIN directory!";
  EXPECT_EQ(console.clears, 1);
  EXPECT_EQ(console.output, "before\a" + message + "\r\n");
  // Cleared in the colour it had, then the line in light red on the same background, steady.
  EXPECT_EQ(console.TextAttr(), 0x1C);
  EXPECT_EQ(console.screen().DumpText(), platform::testing::ExpectedText({{1, message}}));
  EXPECT_EQ(console.screen().DumpAttributes(),
            platform::testing::ExpectedAttributes(
                0x9E, {{1, 1, static_cast<int>(message.size()), 0x1C}}));
}

TEST(ConfigTest, FoundWhateverTheCaseOfItsName) {
  testing::TempDir dir(/*enter=*/true);
  dir.Write("tarvelin.cfg", Lines({"lower"}));
  platform::FakeConsole console;
  EXPECT_EQ(LoadConfig(console).Line1.view(), "lower");
}

}  // namespace
}  // namespace tarvelin::app
