// The run modes on the real binary: which parameters start which mode, and the stops that
// come before any file is read.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/command_line.h"
#include "e2e/door_process.h"
#include "nodelist/nodelist.h"
#include "support/dialogue_script.h"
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
  int code = 0;         // 2 (file not found) where a mode looks for TARVELIN.CFG
};

// Runs the door with the case's parameters in dir, with no caller line; it must end with the
// case's code and leave the case's text on the local console. Returns what it wrote on standard
// error; *label names the case for further checks.
std::string RunCase(const TempDir& dir, const ModeCase& c, std::string* label = nullptr) {
  DoorOptions o;
  o.directory = dir.path();
  o.args = c.args;
  o.line = CallerLine::kNone;
  DoorProcess door(WithConsoleCopy(o));
  std::string name;
  for (auto& a : c.args) name += "[" + a + "]";
  EXPECT_EQ(door.Wait(), c.code) << name;
  EXPECT_EQ(door.console_output(), c.console) << name;
  if (label) *label = name;
  return door.error_output();
}

// A mode reads TARVELIN.CFG (and says it is missing, exit code 2: file not found); a command
// line that chooses none stops at once with exit code 0 and one line on standard error naming
// what it got.
TEST(RunModesTest, ParametersChooseTheModeOrStopAtOnce) {
  const std::string kNoConfigError = "tarvelin: TARVELIN.CFG not found in /";
  const struct {
    ModeCase mode;
    std::string error;  // the start of standard error's one line
  } cases[] = {
      {{{}, kNoConfig + kClosingLine, 2}, kNoConfigError},  // search mode reads the config
      {{{"/V", "1:2/3"}, kNoConfig + kClosingLine, 2}, kNoConfigError},  // visitor mode too
      {{{"/v", "2/3"}, kNoConfig + kClosingLine, 2}, kNoConfigError},
      {{{"/V"}, kNoConfig + kClosingLine, 2}, kNoConfigError},
      // three parameters: search mode
      {{{"/V", "1:2/3", "extra"}, kNoConfig + kClosingLine, 2}, kNoConfigError},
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
      {{"--version", "a", "b"}, kNoConfig + kClosingLine, 2},  // three parameters: search mode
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
  EXPECT_EQ(door.Wait(), 2);  // file not found
  EXPECT_EQ(door.console_output(),
            "QNL_DAT.BBS not found! Check the configuration file.\n" + kClosingLine);
}

// A text nodelist or an archive in QNL_DAT.BBS's place is named on the local console, standard
// error and the log; the caller gets one line that names no file, and the exit code is 11 (not
// a compiled nodelist), never that of a normal end. A compiled list of the same first bytes'
// kind starts a session.
TEST(RunModesTest, AWrongFileAsTheNodelistIsNamed) {
  const std::string kText = "is a text nodelist: compile it with tarvelin-nlc";
  const std::string kZip = "is a ZIP archive: compile the nodelist in it with tarvelin-nlc";
  const struct {
    std::string contents, what;
  } cases[] = {
      {";A FidoNet Nodelist for Friday, December 18, 2026 -- Day number 352 : 12345\r\n", kText},
      {"Zone,1,North_America,Somewhere,Z1C,-Unpublished-,300,CM\r\n", kText},
      {"hub,5,B,C,S,P,300\n", kText},
      {",1,Some_BBS,Dallas_TX,Joe_Sysop,1-555-1000,9600,CM\r\n", kText},
      {std::string("PK\x03\x04\x14\0\0\0", 8) + std::string(200, 'x'), kZip},
      {std::string("7z\xBC\xAF\x27\x1C\0\x04", 8),
       "is a 7z archive: compile the nodelist in it with tarvelin-nlc"},
      {"Rar!\x1A\x07\x01\0", "is a RAR archive: compile the nodelist in it with tarvelin-nlc"},
      {std::string("\x60\xEA\x2A\0", 4),
       "is an ARJ archive: unpack the nodelist from it and compile that with tarvelin-nlc"},
      {"PK", ""},  // two bytes: no ZIP signature, and a short record when read
      {nodelist::EncodeNodelist({{0, 1, 900, 1, "Harbor BBS", "Dallas", "1-555", 9600, 0}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what.empty() ? "compiled" : c.what);
    TempDir dir;
    dir.MakeDir("drop");
    dir.Write("TARVELIN.CFG", Cfg(dir.Join("drop/")));
    dir.Write("QNL_DAT.BBS", c.contents);
    dir.Write("drop/DORINFO1.DEF", Dorinfo("COM1"));
    dir.Write("drop/EXITINFO.BBS", std::string(476, '\0'));
    DoorOptions o;
    o.directory = dir.path();
    o.env["TARVELIN_LOG"] = dir.Join("door.log");
    DoorProcess door(WithConsoleCopy(o));
    if (c.what.empty()) {
      // Not named: the session starts (and the two bytes end it when the list is read).
      EXPECT_TRUE(door.WaitFor(kPromptEnd));
      door.Send("q\r");
      door.Wait();
      continue;
    }
    EXPECT_TRUE(door.WaitFor(kSearchUnavailable));
    door.Send(" ");
    EXPECT_EQ(door.Wait(), 11);
    EXPECT_EQ(door.received(), kSearchUnavailable);
    EXPECT_EQ(door.console_output(), "QNL_DAT.BBS " + c.what + "\n" + kClosingLine);
    const std::string path = dir.Join("QNL_DAT.BBS");
    EXPECT_EQ(door.error_output(), "tarvelin: " + path + " " + c.what + " (exit 11)\n");
    const std::string log = dir.Read("door.log");
    EXPECT_TRUE(log.ends_with(": end: exit 11, " + path + " " + c.what + "\n")) << log;
  }
}

}  // namespace
}  // namespace tarvelin::testing
