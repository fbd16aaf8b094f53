// The run modes on the real binary: which parameters start which mode, and the stops that
// come before any file is read.
#include <gtest/gtest.h>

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

TEST(RunModesTest, ParametersChooseTheModeOrStopAtOnce) {
  const ModeCase cases[] = {
      {{}, kNoConfig + kClosingLine},               // search mode reads the config
      {{"/V", "1:2/3"}, kNoConfig + kClosingLine},  // visitor mode too
      {{"/v", "2/3"}, kNoConfig + kClosingLine},
      {{"/V"}, kNoConfig + kClosingLine},
      {{"/V", "1:2/3", "extra"}, kNoConfig + kClosingLine},  // three parameters: search mode
      {{"/X"}, kClosingLine},                                // no mode: nothing read
      {{"-V"}, kClosingLine},
      {{"/VV"}, kClosingLine},
      {{"V"}, kClosingLine},
      {{"/V "}, kClosingLine},
      {{"/x", "1:2/3"}, kClosingLine},
  };
  for (const ModeCase& c : cases) {
    TempDir dir;
    RunCase(dir, c);
  }
}

// --version and --help print their text on standard output and nothing else (not even the
// kit's closing line: the kit never starts); the forms around them stop silently like every
// other single parameter.
TEST(RunModesTest, VersionAndHelpPrintTheirTextAndNothingElse) {
  const std::string version = std::string(kVersionLine) + "\n";
  const ModeCase cases[] = {
      {{"--version"}, version},
      {{"--version", "/V"}, version},
      {{"--help"}, app::UsageText()},
      {{"--help", "1:2/3"}, app::UsageText()},
      {{"-h"}, kClosingLine},
      {{"/?"}, kClosingLine},
      {{"--Version"}, kClosingLine},
      {{"-v"}, kClosingLine},
      {{"--version", "a", "b"}, kNoConfig + kClosingLine},  // three parameters: search mode
  };
  for (const ModeCase& c : cases) {
    TempDir dir;  // no TARVELIN.CFG: a mode would say so
    std::string label;
    const std::string error_output = RunCase(dir, c, &label);
    // Standard error stays empty, except for the missing TARVELIN.CFG of a run mode.
    if (c.console != kNoConfig + kClosingLine) {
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
