// The run modes on the real binary: which parameters start which mode, and the stops that
// come before any file is read.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/command_line.h"
#include "e2e/door_process.h"
#include "support/temp_dir.h"
#include "tarvelin_version.h"

namespace tarvelin::testing {
namespace {

// Standard output is a file here, with TARVELIN_CONSOLE=stdout: before it is rebound, the
// console library's own messages (these two among them) are written to it as plain lines.
const std::string kClosingLine = "\xFE De-initializing FOSSIL\n";
const std::string kNoConfig =
    "Configuration file not found!  Be sure to be in the TARVELIN directory!\n";

struct ModeCase {
  std::vector<std::string> args;
  std::string console;  // what the local console shows in a directory without TARVELIN.CFG
};

// Runs the door with the case's parameters in dir, with no caller line; it must end with 0 and
// leave the case's text on the local console. Returns what it wrote on standard error; *label
// names the case for further checks.
std::string RunCase(const TempDir& dir, const ModeCase& c, std::string* label = nullptr) {
  DoorOptions o;
  o.directory = dir.path();
  o.args = c.args;
  o.line = CallerLine::kNone;
  DoorProcess door(WithConsoleCopy(o));
  std::string name;
  for (auto& a : c.args) name += "[" + a + "]";
  EXPECT_EQ(door.Wait(), 0) << name;
  EXPECT_EQ(door.console_output(), c.console) << name;
  if (label) *label = name;
  return door.error_output();
}

// A mode reads TARVELIN.CFG (and says it is missing); a command line that chooses none stops at
// once with exit code 0 and one line on standard error naming what it got.
TEST(RunModesTest, ParametersChooseTheModeOrStopAtOnce) {
  const std::string kNoConfigError = "tarvelin: TARVELIN.CFG not found in /";
  const struct {
    ModeCase mode;
    std::string error;  // the start of standard error's one line
  } cases[] = {
      {{{}, kNoConfig + kClosingLine}, kNoConfigError},  // search mode reads the config
      {{{"/V", "1:2/3"}, kNoConfig + kClosingLine}, kNoConfigError},  // visitor mode too
      {{{"/v", "2/3"}, kNoConfig + kClosingLine}, kNoConfigError},
      {{{"/V"}, kNoConfig + kClosingLine}, kNoConfigError},
      // three parameters: search mode
      {{{"/V", "1:2/3", "extra"}, kNoConfig + kClosingLine}, kNoConfigError},
      // no mode: nothing read
      {{{"/X"}, kClosingLine},
       "tarvelin: unknown argument \"/X\": the door takes none, or /V "
       "and an address (see tarvelin --help) (exit 0)\n"},
      {{{"-V"}, kClosingLine}, "tarvelin: unknown argument \"-V\": "},
      {{{"/VV"}, kClosingLine}, "tarvelin: unknown argument \"/VV\": "},
      {{{"V"}, kClosingLine}, "tarvelin: unknown argument \"V\": "},
      {{{"/V "}, kClosingLine}, "tarvelin: unknown argument \"/V \": "},
      {{{"/x", "1:2/3"}, kClosingLine},
       "tarvelin: unknown arguments \"/x\" \"1:2/3\": the door takes none, or /V and an "
       "address (see tarvelin --help) (exit 0)\n"},
      {{{"--verison"}, kClosingLine}, "tarvelin: unknown argument \"--verison\": "},
      {{{"help"}, kClosingLine}, "tarvelin: unknown argument \"help\": "},
      {{{"x\x1b[2J"}, kClosingLine}, "tarvelin: unknown argument \"x\\x1b[2J\": "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string label;
    const std::string error = RunCase(dir, c.mode, &label);
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << label;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << label << error;
  }
}

// --version and --help (-h) print their text on standard output and nothing else (not even the
// kit's closing line: the kit never starts); the forms around them stop like every other single
// parameter, with their line on standard error.
TEST(RunModesTest, VersionAndHelpPrintTheirTextAndNothingElse) {
  const std::string version = std::string(kVersionLine) + "\n";
  const ModeCase cases[] = {
      {{"--version"}, version},
      {{"--version", "/V"}, version},
      {{"--help"}, app::UsageText()},
      {{"--help", "1:2/3"}, app::UsageText()},
      {{"-h"}, app::UsageText()},
      {{"-h", "x"}, app::UsageText()},
      {{"/?"}, kClosingLine},
      {{"--Version"}, kClosingLine},
      {{"-v"}, kClosingLine},
      {{"--version", "a", "b"}, kNoConfig + kClosingLine},  // three parameters: search mode
  };
  for (const ModeCase& c : cases) {
    TempDir dir;  // no TARVELIN.CFG: a mode would say so
    std::string label;
    const std::string error_output = RunCase(dir, c, &label);
    // Standard error stays empty for the texts; the stops name their parameters there.
    if (c.console == kClosingLine) {
      EXPECT_EQ(error_output.rfind("tarvelin: unknown argument \"", 0), 0u) << label;
    } else if (c.console != kNoConfig + kClosingLine) {
      EXPECT_EQ(error_output, "") << label;
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{}) << label;
  }
  EXPECT_EQ(version.rfind("tarvelin ", 0), 0u);
  EXPECT_NE(app::UsageText().find("usage: tarvelin"), std::string::npos);
}

TEST(RunModesTest, NoModeReadsAndWritesNoFile) {
  TempDir dir;
  // A configuration that would fail loudly if read: its nodelist does not exist.
  dir.Write("TARVELIN.CFG", Cfg("/nonexistent/"));
  DoorOptions o;
  o.directory = dir.path();
  o.args = {"/X"};
  o.line = CallerLine::kNone;
  DoorProcess door(WithConsoleCopy(o));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.console_output(), kClosingLine);
}

TEST(RunModesTest, MissingNodelistStopsWithItsMessage) {
  TempDir dir;
  dir.Write("TARVELIN.CFG", Cfg("", "nl"));  // no final separator: names ./nlQNL_DAT.BBS
  dir.MakeDir("nl");
  dir.Write("nl/QNL_DAT.BBS", "");
  DoorOptions o;
  o.directory = dir.path();
  o.line = CallerLine::kNone;
  DoorProcess door(WithConsoleCopy(o));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.console_output(),
            "QNL_DAT.BBS not found! Check the configuration file.\n" + kClosingLine);
}

}  // namespace
}  // namespace tarvelin::testing
