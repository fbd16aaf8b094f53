// The sysop's door log: its lines, whole; nothing without the variable; a log that cannot be
// written never stops the door.
#include "doorkit/door_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "doorkit/exit_codes.h"
#include "support/clock_fake.h"
#include "support/kit_fixture.h"
#include "support/temp_dir.h"

namespace tarvelin::doorkit {
namespace {

using testing::KitFixture;
using testing::TempDir;

std::string Prefix(const char* time, char node = '3') {
  return std::string("2025-03-07 ") + time + " node " + node + " pid " +
         std::to_string(::getpid()) + ": ";
}

platform::LocalDateTime At(int hour, int minute, int second) {
  platform::LocalDateTime t;
  t.year = 2025;
  t.month = 3;
  t.day = 7;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

DoorSession RemoteCaller() {
  DoorSession s;
  s.LocalMode = false;
  s.ComPort = 1;
  s.UserFullName = "John Smith";
  s.BaudLine = "38400 BAUD,N,8,1";
  return s;
}

TEST(DoorLogTest, ASearchRunIsOneLinePerEvent) {
  TempDir dir;
  platform::FakeClock clock(At(9, 5, 7));
  DoorLog log;
  log.Open(dir.Join("door.log"), &clock);
  log.Begin("search");
  log.SessionStart(RemoteCaller(), '3');
  clock.SetTime(9, 6, 0);
  log.Search("Name", "HARBOR", 25, DoorLog::SearchEnd::kComplete);
  log.Search("City", "X", 1, DoorLog::SearchEnd::kStoppedByCaller);
  log.Search("Node", "900/", 0, DoorLog::SearchEnd::kComplete);
  log.Search("Baud", "24", 3, DoorLog::SearchEnd::kCutShort);
  clock.SetTime(23, 59, 59);
  log.SessionEnd(0, EndingText(0, log.session_started()));
  log.SessionEnd(1, "a second end is not logged");
  DoorLog other;
  other.Open(dir.Join("other.log"), &clock);
  other.Begin("visitor");
  other.SessionEnd(5, "DORINFO1.DEF not found in /bbs/\x1b[2J\n/");
  EXPECT_EQ(
      dir.Read("other.log"),
      Prefix("23:59:59", '-') + "end: exit 5, DORINFO1.DEF not found in /bbs/\\x1B[2J\\x0A/\n");
  EXPECT_EQ(dir.Read("door.log"),
            Prefix("09:05:07") +
                "start: search mode, caller \"John Smith\", port COM2 (\"38400 BAUD,N,8,1\")\n" +
                Prefix("09:06:00") + "search: name \"HARBOR\", 25 hits\n" +  //
                Prefix("09:06:00") + "search: city \"X\", 1 hit, stopped by the caller\n" +
                Prefix("09:06:00") + "search: node \"900/\", 0 hits\n" +  //
                Prefix("09:06:00") + "search: baud \"24\", 3 hits, cut short\n" +
                Prefix("23:59:59") + "end: exit 0, normal end\n");
}

// The character set that TARVELIN_CHARSET=auto chose, and what the terminal answered, in the
// start line: the one place a sysop can see it afterwards.
TEST(DoorLogTest, TheStartLineSaysWhatAutoChose) {
  TempDir dir;
  platform::FakeClock clock(At(9, 5, 7));
  KitFixture f;
  f.GoRemote(true);
  f.env["TARVELIN_CHARSET"] = "auto";
  f.waiter.on_wait = [&](int timeout_ms) {
    if (f.waiter.waits == 1) f.line.QueueInput("\x1b[5;10R\x1b[5;12R");
    f.clock.Advance(timeout_ms < 0 ? 1 : timeout_ms);
  };
  f.kit.ChooseCallerCharset();
  DoorSession s = RemoteCaller();
  s.CharsetChoice = f.session().CharsetChoice;
  DoorLog log;
  log.Open(dir.Join("door.log"), &clock);
  log.Begin("search");
  log.SessionStart(s, '3');
  EXPECT_EQ(dir.Read("door.log"),
            Prefix("09:05:07") +
                "start: search mode, caller \"John Smith\", port COM2 (\"38400 BAUD,N,8,1\"), "
                "charset CP437 (auto: the cursor moved 2 columns)\n");
}

TEST(DoorLogTest, VisitorCheckShowsTheRecordBeforeAndAfter) {
  TempDir dir;
  platform::FakeClock clock(At(12, 0, 0));
  DoorLog log;
  log.Open(dir.Join("door.log"), &clock);
  log.Begin("visitor");
  DoorSession local;
  local.UserFullName = "Joe Sysop";
  log.SessionStart(local, 'A');

  ExitInfoRecord before;
  before.SetSecurity(20);
  before.SetFlags(0, 0x04);  // flag A3
  before.SetFlags(3, 0x80);  // flag D8
  ExitInfoRecord after = before;
  after.SetSecurity(50);
  after.SetFlags(0, 0x05);
  log.VisitorCheck("2:250/100", true, before, after, 50);
  // Listed, and the settings change nothing: the caller's own level is above the configured.
  log.VisitorCheck("1:1/1", true, before, before, 10);
  log.VisitorCheck("9:9/9\r\n", false, before, before);
  const std::string p = Prefix("12:00:00", 'A');
  EXPECT_EQ(
      dir.Read("door.log"),
      p + "start: visitor mode, caller \"Joe Sysop\", local\n" +  //
          p +
          "visitor: \"2:250/100\" found; security 20 -> 50 (configured 50), flags A-D --X----- "
          "-------- "
          "-------- -------X -> X-X----- -------- -------- -------X\n" +
          p +
          "visitor: \"1:1/1\" found; security 20 (configured 10), flags A-D --X----- -------- "
          "-------- "
          "-------X (unchanged)\n" +
          p +
          "visitor: \"9:9/9\\x0D\\x0A\" not found; security 20, flags A-D --X----- "
          "-------- -------- -------X (unchanged)\n");
}

TEST(DoorLogTest, OutsideTextIsQuotedSoItCannotForgeALineOrReachATerminal) {
  const struct {
    std::string text, quoted;
  } cases[] = {
      {"", "\"\""},
      {"plain text 1:2/3", "\"plain text 1:2/3\""},
      {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
      {"$(rm -rf ~) `id` ${HOME}", "\"\\$(rm -rf ~) \\`id\\` \\${HOME}\""},
      {"two\nlines", "\"two\\x0Alines\""},
      {"\x1b]0;title\a\x1b[2J", "\"\\x1B]0;title\\x07\\x1B[2J\""},
      {std::string("nul\0byte", 8), "\"nul\\x00byte\""},
      {"V\x84xj\x94 \x7f", "\"V\\x84xj\\x94 \\x7F\""},  // CP437 letters, DEL
  };
  for (const auto& c : cases) EXPECT_EQ(DoorLog::Quoted(c.text), c.quoted) << c.quoted;
}

TEST(DoorLogTest, TheEndIsLoggedOnlyWhenARunModeWasChosen) {
  TempDir dir;
  platform::FakeClock clock(At(1, 2, 3));
  DoorLog log;
  log.Open(dir.Join("door.log"), &clock);
  log.SessionEnd(0, "no mode: the door stops silently");
  EXPECT_FALSE(dir.Exists("door.log"));

  // A mode whose start-up fails before the session: the end is logged, the node is not known.
  log.Begin("search");
  log.SessionEnd(0, EndingText(0, log.session_started()));
  EXPECT_EQ(dir.Read("door.log"),
            Prefix("01:02:03", '-') +
                "end: exit 0, ended before the caller's session (see the local console)\n");
}

TEST(DoorLogTest, TheKitLogsOnlyWithTheVariableSet) {
  TempDir dir(/*enter=*/true);
  for (const char* value : {"unset", ""}) {
    KitFixture f;
    if (std::string(value) != "unset") f.env["TARVELIN_LOG"] = value;
    f.kit.DoorKitStart();
    EXPECT_FALSE(f.kit.door_log().enabled()) << value;
    f.kit.door_log().Begin("search");
    f.kit.door_log().SessionEnd(0, "normal end");
  }
  EXPECT_TRUE(dir.Names().empty());

  // A relative name is the file in the directory the door was started in, even after the
  // door has changed directory.
  KitFixture f;
  f.env["TARVELIN_LOG"] = "logs/door.log";
  f.kit.DoorKitStart();
  dir.MakeDir("logs");
  dir.MakeDir("elsewhere");
  ASSERT_EQ(::chdir("elsewhere"), 0);
  f.kit.door_log().Begin("search");
  f.kit.door_log().SessionEnd(0, "normal end");
  ASSERT_EQ(::chdir(".."), 0);
  EXPECT_NE(dir.Read("logs/door.log").find("end: exit 0, normal end\n"), std::string::npos);
  EXPECT_FALSE(dir.Exists("elsewhere/logs"));
}

TEST(DoorLogTest, ALogThatCannotBeWrittenIsSkipped) {
  TempDir dir;
  dir.MakeDir("a-directory");
  platform::FakeClock clock;
  for (const std::string& path : {dir.Join("a-directory"), dir.Join("missing/door.log")}) {
    DoorLog log;
    log.Open(path, &clock);
    log.Begin("visitor");
    log.SessionStart(RemoteCaller(), '3');
    log.Search("Name", "X", 1, DoorLog::SearchEnd::kComplete);
    log.VisitorCheck("1:2/3", false, ExitInfoRecord(), ExitInfoRecord());
    log.SessionEnd(0, "normal end");
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a-directory"});
}

}  // namespace
}  // namespace tarvelin::doorkit
