#include "doorkit/session_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "doorkit/kit.h"
#include "doorkit/node_lock.h"
#include "platform/end_report.h"
#include "platform/files/dos_file.h"
#include "support/fault_injector.h"
#include "support/kit_fixture.h"
#include "support/temp_dir.h"

namespace tarvelin::doorkit {
namespace {

using testing::EndCodeOf;
using testing::KitFixture;
using testing::TempDir;

std::string DorInfo(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

// Twelve lines as a BBS writes them; the tests change single lines.
std::vector<std::string> StandardLines() {
  return {"My BBS",  "Sysop", "Name", "COM1", "2400 BAUD,N,8,1", "0", "JOHN", "DOE",
          "Antwerp", "1",     "50",   "30"};
}

std::string ExitInfo476(std::uint8_t flags_a = 0, std::uint16_t screen_lines = 0) {
  std::string b(476, '\0');
  b[361] = static_cast<char>(flags_a);
  b[362] = '\x80';
  b[363] = '\xFF';
  b[364] = '\x01';
  b[389] = static_cast<char>(screen_lines & 0xFF);
  b[390] = static_cast<char>(screen_lines >> 8);
  return b;
}

TEST(SessionStartTest, DropFileDirectoryWithOrWithoutItsSeparator) {
  TempDir dir;
  dir.MakeDir("NODE1");
  dir.Write("NODE1/DORINFO1.DEF", DorInfo(StandardLines()));
  dir.Write("NODE1/Exitinfo.bbs", ExitInfo476());
  const std::string node = dir / "NODE1";
  const auto cwd = platform::CurrentDirectory();

  struct Case {
    std::string directory, exit_path;
  };
  const std::vector<Case> cases = {
      {node, node + "/"},
      {node + "/", node + "/"},
      {dir.path() + "/node1", dir.path() + "/node1/"},  // any case, as DOS names are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    KitFixture f;
    f.kit.UseLine(&f.line);
    EXPECT_EQ(EndCodeOf([&] { f.kit.StartDoorSession(c.directory, '1'); }), -1);
    EXPECT_EQ(f.session().ExitPath.view(), c.exit_path);
    EXPECT_EQ(f.session().ExitInfoPath.view(), c.exit_path + "exitinfo.bbs");
    EXPECT_EQ(f.session().UserFullName.view(), "JOHN DOE");
    EXPECT_EQ(platform::CurrentDirectory(), cwd);  // the check leaves the directory as it was
  }
}

TEST(SessionStartTest, DosStyleDirectoryAndTheCurrentDirectory) {
  TempDir dir;
  dir.MakeDir("BBS");
  dir.Write("BBS/dorinfo2.def", DorInfo(StandardLines()));
  dir.Write("BBS/EXITINFO.BBS", ExitInfo476());
  dir.Write("dorinfo1.def", DorInfo(StandardLines()));
  dir.Write("EXITINFO.BBS", ExitInfo476());
  dir.EnterAsCurrent();

  for (const std::string d : {"BBS", "bbs\\"}) {
    KitFixture f;
    f.kit.UseLine(&f.line);
    f.kit.StartDoorSession(d, '2');
    EXPECT_EQ(f.session().ExitPath.view(), d == "BBS" ? "BBS\\" : "bbs\\");
    EXPECT_EQ(f.session().ExitInfoPath.view(), f.session().ExitPath.str() + "exitinfo.bbs");
  }
  KitFixture f;
  f.kit.UseLine(&f.line);
  f.kit.StartDoorSession("", '1');
  EXPECT_EQ(f.session().ExitPath.view(), "");
  EXPECT_EQ(f.session().ExitInfoPath.view(), "exitinfo.bbs");
  EXPECT_FALSE(f.session().LocalMode);
}

TEST(SessionStartTest, MissingFilesAndDirectoryEndWithTheirCodes) {
  struct Case {
    const char* name;
    bool dorinfo, exitinfo;
    std::string directory;  // relative to the scratch directory
    int code;
  };
  const std::vector<Case> cases = {
      {"neither file: the DORINFO check comes first", false, false, "", 5},
      {"no DORINFO", false, true, "", 5},
      {"no such directory", true, true, "/nowhere", 6},
      {"a file where the directory should be", true, true, "/dorinfo1.def", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.dorinfo) dir.Write("dorinfo1.def", DorInfo(StandardLines()));
    if (c.exitinfo) dir.Write("exitinfo.bbs", ExitInfo476());
    KitFixture f;
    EXPECT_EQ(EndCodeOf([&] { f.kit.StartDoorSession(dir.path() + c.directory, '1'); }), c.code);
    EXPECT_TRUE(f.session().LocalMode);
    EXPECT_EQ(f.console.output, "");  // the kit's own failures write nothing
  }
}

TEST(SessionStartTest, UnreadableExitInfoEndsWithTheIoError) {
  TempDir dir;
  dir.Write("dorinfo1.def", DorInfo(StandardLines()));
  dir.Write("exitinfo.bbs", std::string(300, '\0'));  // neither 476 nor 644: short read
  KitFixture f;
  EXPECT_EQ(EndCodeOf([&] { f.kit.StartDoorSession(dir.path(), '1'); }), 100);
  EXPECT_FALSE(f.session().ExitInfoConverted);
}

std::string Door32(const std::string& comm_type, const std::string& handle,
                   const std::string& name = "Tom Thirtytwo", const std::string& minutes = "40") {
  return comm_type + "\r\n" + handle + "\r\n115200\r\nSome BBS\r\n7\r\n" + name +
         "\r\ntommy\r\n30\r\n" + minutes + "\r\n1\r\n1\r\n";
}

std::string DoorSys(const std::string& port, const std::string& name = "Sid Doorsys") {
  std::string out = port + "\n57600\n8\n1\n57600\nY\nY\nY\nY\n" + name +
                    "\nOslo\n555\n555\nPW\n20\n3\n01/05/94\n2400\n40\nNG\n22\n";
  for (int line = 22; line <= 52; ++line) out += "x\n";
  return out;
}

// Which drop files the session is taken from, and where the caller's record comes from.
TEST(SessionStartTest, DorInfoFirstThenDoor32ThenDoorSys) {
  struct Case {
    const char* name;
    bool dorinfo, door32, doorsys, exitinfo;
    int code;               // -1: the session starts
    std::string full_name;  // the file the session values came from
    bool in_memory;
    std::uint8_t page_length;
  };
  const std::vector<Case> cases = {
      {"all four: DORINFO and EXITINFO as before", true, true, true, true, -1, "JOHN DOE", false,
       24},
      {"DORINFO and EXITINFO", true, false, false, true, -1, "JOHN DOE", false, 24},
      {"DOOR32 before DOOR.SYS", false, true, true, true, -1, "Tom Thirtytwo", false, 24},
      {"DOOR.SYS and EXITINFO", false, false, true, true, -1, "Sid Doorsys", false, 24},
      {"DOOR32 alone: record in memory", false, true, false, false, -1, "Tom Thirtytwo", true, 24},
      {"DOOR.SYS alone: its screen length", false, false, true, false, -1, "Sid Doorsys", true, 22},
      {"DORINFO and DOOR32: DORINFO's values", true, true, false, false, -1, "JOHN DOE", true, 24},
      {"DORINFO and DOOR.SYS: its screen length", true, false, true, false, -1, "JOHN DOE", true,
       22},
      {"DORINFO alone: record in memory", true, false, false, false, -1, "JOHN DOE", true, 24},
      {"EXITINFO alone", false, false, false, true, 5, "", false, 24},
      {"nothing", false, false, false, false, 5, "", false, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.dorinfo) dir.Write("DORINFO1.DEF", DorInfo(StandardLines()));
    if (c.door32) dir.Write("door32.sys", Door32("2", "5"));
    if (c.doorsys) dir.Write("DOOR.SYS", DoorSys("COM1:"));
    if (c.exitinfo) dir.Write("EXITINFO.BBS", ExitInfo476(0x26));
    const auto names = dir.Names();
    KitFixture f;
    f.kit.UseLine(&f.line);
    EXPECT_EQ(EndCodeOf([&] { f.kit.StartDoorSession(dir.path(), '1'); }), c.code);
    EXPECT_EQ(EndCodeOf([&] { f.kit.DoorExitHandler(); }), -1);
    auto after = dir.Names();
    std::erase(after, std::string(NodeLock::kFileName));
    EXPECT_EQ(after, names) << "no drop file is written or removed";
    if (c.code != -1) continue;
    EXPECT_EQ(f.session().UserFullName.view(), c.full_name);
    EXPECT_EQ(f.session().ExitInfoInMemory, c.in_memory);
    EXPECT_EQ(f.session().FlagText[0].view(), c.in_memory ? "--------" : "-XX--X--");
    EXPECT_EQ(f.session().PageLength, c.page_length);
  }
}

// Of the drop files present, one written more than 5 s before another is an earlier run's and
// is not used; files written together leave DORINFO first. Which one was used, and why, is in
// the session for the log; a stale file passed over is also a notice for standard error.
TEST(SessionStartTest, NewestDropFileWins) {
  struct Case {
    const char* name;
    int dorinfo_age, door32_age, doorsys_age;  // seconds before now; -1: not there
    std::string full_name;
    bool in_memory_page_22;  // the record in memory with DOOR.SYS's screen length
    std::string choice;
    bool notice;
  };
  const std::vector<Case> cases = {
      {"Synchronet: a stale DORINFO beside a fresh DOOR32", 3600, 0, -1, "Tom Thirtytwo", false,
       "DOOR32.SYS; DORINFO1.DEF not used, written 3600 s before DOOR32.SYS", true},
      {"a stale DOOR32 beside a fresh DORINFO", 0, 600, -1, "JOHN DOE", false,
       "DORINFO1.DEF; DOOR32.SYS not used, written 600 s before DORINFO1.DEF", true},
      {"WWIV: all written within a second, DORINFO first", 1, 0, 0, "JOHN DOE", true,
       "DORINFO1.DEF; DOOR32.SYS written within 5 s of it, second to it; DOOR.SYS written "
       "within 5 s of it, second to it",
       false},
      {"five seconds apart still count as together", 5, 0, -1, "JOHN DOE", false,
       "DORINFO1.DEF; DOOR32.SYS written within 5 s of it, second to it", false},
      {"a stale DOOR.SYS gives no screen length", 0, -1, 60, "JOHN DOE", false,
       "DORINFO1.DEF; DOOR.SYS not used, written 60 s before DORINFO1.DEF", true},
      {"only DOOR.SYS is fresh", 120, 120, 0, "Sid Doorsys", true,
       "DOOR.SYS; DORINFO1.DEF not used, written 120 s before DOOR.SYS; DOOR32.SYS not used, "
       "written 120 s before DOOR.SYS",
       true},
      {"one file alone, however old", 86400, -1, -1, "JOHN DOE", false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::time_t now = std::time(nullptr);
    auto write = [&](const char* name, const std::string& contents, int age) {
      if (age < 0) return;
      dir.Write(name, contents);
      const timespec times[2] = {{now - age, 0}, {now - age, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, dir.Join(name).c_str(), times, 0), 0);
    };
    write("DORINFO1.DEF", DorInfo(StandardLines()), c.dorinfo_age);
    write("door32.sys", Door32("2", "5"), c.door32_age);
    write("DOOR.SYS", DoorSys("COM1:"), c.doorsys_age);
    KitFixture f;
    f.kit.UseLine(&f.line);
    EXPECT_EQ(EndCodeOf([&] { f.kit.StartDoorSession(dir.path(), '1'); }), -1);
    EXPECT_EQ(f.session().UserFullName.view(), c.full_name);
    EXPECT_TRUE(f.session().ExitInfoInMemory);
    EXPECT_EQ(f.session().PageLength, c.in_memory_page_22 ? 22 : 24);
    EXPECT_EQ(f.session().DropFileChoice, c.choice);
    EXPECT_EQ(f.notices, c.notice ? std::vector<std::string>{"drop file " + c.choice}
                                  : std::vector<std::string>{});
  }
}

// An EXITINFO.BBS written long before the drop file in use is an earlier caller's: a new
// caller's display files showed that caller's numbers. By the drop files' rule (more than 5 s
// before the newest of them) it is not used, not converted and never written: the record is
// made in memory, and the log's choice and a notice say why. One written with the drop file,
// or after it (the door's own conversion, a visitor update), is used.
TEST(SessionStartTest, AStaleExitInfoIsNotUsed) {
  struct Case {
    const char* name;
    int exitinfo_age;  // seconds before the drop file
    std::size_t size;
    bool used;
    std::string choice;
    int mode = 0644;
  };
  const std::vector<Case> cases = {
      {"three hours before DOOR32.SYS", 3 * 3600, 476, false,
       "DOOR32.SYS; EXITINFO.BBS not used, written 10800 s before DOOR32.SYS"},
      {"a stale read-only file is only looked at", 3600, 476, false,
       "DOOR32.SYS; EXITINFO.BBS not used, written 3600 s before DOOR32.SYS", 0444},
      {"a stale 644-byte file is not converted either", 600, 644, false,
       "DOOR32.SYS; EXITINFO.BBS not used, written 600 s before DOOR32.SYS"},
      {"written with the drop file", 5, 476, true, ""},
      {"written after it", -60, 476, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::time_t now = std::time(nullptr);
    std::string record(c.size, '\0');
    record.replace(241, 11, "\x0AOld Caller");  // the earlier caller's name
    record[389] = 30;
    dir.Write("door32.sys", Door32("2", "5"));
    dir.Write("EXITINFO.BBS", record, c.mode);
    const timespec times[2] = {{now - c.exitinfo_age, 0}, {now - c.exitinfo_age, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.Join("EXITINFO.BBS").c_str(), times, 0), 0);
    const timespec drop_times[2] = {{now, 0}, {now, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.Join("door32.sys").c_str(), drop_times, 0), 0);
    KitFixture f;
    f.kit.UseLine(&f.line);
    EXPECT_EQ(EndCodeOf([&] { f.kit.StartDoorSession(dir.path(), '1'); }), -1);
    EXPECT_EQ(f.session().ExitInfoInMemory, !c.used);
    EXPECT_EQ(f.session().ExitInfoConverted, c.used && c.size == 644);
    EXPECT_EQ(f.session().ExitInfo.TextAt(241, 35), c.used ? "Old Caller" : "Tom Thirtytwo");
    EXPECT_EQ(f.session().PageLength, c.used ? 30 : 24);
    EXPECT_EQ(f.session().DropFileChoice, c.choice);
    EXPECT_EQ(f.notices, c.used ? std::vector<std::string>{}
                                : std::vector<std::string>{"drop file " + c.choice});
    if (!c.used) {
      EXPECT_EQ(dir.Read("EXITINFO.BBS"), record);
    }
    const DropFilesSeen seen = WeighDropFiles(dir.path() + "/", '1');
    EXPECT_EQ(seen.exitinfo.stale, !c.used);
  }
}

// The weighing says why a session refuses an EXITINFO.BBS that is a link of another account
// (so `--check` can say it too), and lets root's own link and a plain file be.
TEST(SessionStartTest, AnExitInfoLinkOfAnotherAccountIsARefusal) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another account";
  TempDir dir;
  dir.Write("DORINFO1.DEF", DorInfo(StandardLines()));
  dir.Write("record.bbs", ExitInfo476());
  EXPECT_EQ(WeighDropFiles(dir.path() + "/", '1').exitinfo_refusal, "");
  ASSERT_EQ(symlink("record.bbs", dir.Join("EXITINFO.BBS").c_str()), 0);
  EXPECT_EQ(WeighDropFiles(dir.path() + "/", '1').exitinfo_refusal, "");
  ASSERT_EQ(lchown(dir.Join("EXITINFO.BBS").c_str(), 4321, 4321), 0);
  EXPECT_EQ(WeighDropFiles(dir.path() + "/", '1').exitinfo_refusal,
            dir.Join("EXITINFO.BBS") +
                " is a symbolic link of another account (uid 4321): not followed; the door "
                "writes EXITINFO.BBS back through no such link");
  KitFixture f;
  f.kit.UseLine(&f.line);
  EXPECT_EQ(EndCodeOf([&] { f.kit.StartDoorSession(dir.path(), '1'); }), 5);
  EXPECT_EQ(dir.Read("record.bbs"), ExitInfo476());
}

// Without EXITINFO.BBS the record is made from the session values: name, location, security,
// minutes and screen length, every other byte zero, and it is never written to a file.
TEST(SessionStartTest, RecordMadeInMemoryFromTheDropFile) {
  TempDir dir;
  dir.Write("DOOR.SYS", DoorSys("COM2:", "Sid Q Doorsys"));
  KitFixture f;
  f.kit.UseLine(&f.line);
  f.kit.StartDoorSession(dir.path(), '1');
  std::array<std::uint8_t, 476> want{};
  const std::string name = "Sid Q Doorsys", city = "Oslo";
  want[241] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), want.begin() + 242);
  want[277] = static_cast<std::uint8_t>(city.size());
  std::copy(city.begin(), city.end(), want.begin() + 278);
  want[373] = 20;  // security
  want[389] = 22;  // screen length
  want[435] = 40;  // minutes left, as the time limit
  EXPECT_EQ(f.session().ExitInfo.bytes, want);
  EXPECT_FALSE(f.session().LocalMode);
  EXPECT_EQ(f.session().ComPort, 1);
  EXPECT_EQ(f.session().UserLocation.view(), "Oslo");
  EXPECT_EQ(f.session().BaudLine.view(), "57600 BAUD");
  EXPECT_EQ(f.session().UserFirstName.view(), "Sid");
  EXPECT_EQ(f.session().MinutesLeft, 40);
  EXPECT_EQ(f.session().SecurityLevel, 20);
  EXPECT_FALSE(f.session().GraphicsMode);

  // The display-file viewer shows that record; there is no EXITINFO.BBS to read.
  dir.Write("codes.txt",
            "\x06O \x06V \x06"
            "A \x0bO \x0bR");
  f.kit.ShowFile(0, PauseMode::kNone, 0, "codes.txt", dir.path());
  EXPECT_EQ(f.line.sent(), "20 22 Sid Q Doorsys 40 57600");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{".tarvelin.lock", "DOOR.SYS", "codes.txt"}));
}

// A DOOR32.SYS or DOOR.SYS that says local (WWIV's does for telnet callers) gives way to a line
// the sysop names for COM1; DORINFO's COM0 stays local. A DOOR32.SYS comm handle is the line
// unless the environment names one.
TEST(SessionStartTest, LocalDropFilesGiveWayToANamedLine) {
  struct Case {
    const char* name;
    std::string file_name, contents;
    std::map<std::string, std::string> env;
    bool local;
    std::vector<std::string> opened;  // the drop file's own line handed to open_line
  };
  auto dorinfo_com0 = [] {
    auto l = StandardLines();
    l[3] = "COM0";
    return DorInfo(l);
  }();
  const std::vector<Case> cases = {
      {"DOOR32 local", "DOOR32.SYS", Door32("0", "4"), {}, true, {}},
      {"DOOR32 local, TARVELIN_LINE",
       "DOOR32.SYS",
       Door32("0", "4"),
       {{"TARVELIN_LINE", "fd:4"}},
       false,
       {""}},
      {"DOOR32 unknown comm type, TARVELIN_COM1",
       "DOOR32.SYS",
       Door32("7", "4"),
       {{"TARVELIN_COM1", "stdio"}},
       false,
       {""}},
      {"DOOR32 telnet handle", "DOOR32.SYS", Door32("2", "5"), {}, false, {"fd:5"}},
      {"DOOR32 telnet, no handle: standard input and output",
       "DOOR32.SYS",
       Door32("2", "-1"),
       {},
       false,
       {"stdio"}},
      {"DOOR32 telnet on handle 0", "DOOR32.SYS", Door32("2", "0"), {}, false, {"stdio"}},
      {"DOOR32 telnet on handle 1", "DOOR32.SYS", Door32("2", "1"), {}, false, {"stdio"}},
      {"DOOR.SYS COM0:", "DOOR.SYS", DoorSys("COM0:"), {}, true, {}},
      {"DOOR.SYS COM0:, TARVELIN_COM1",
       "DOOR.SYS",
       DoorSys("COM0:"),
       {{"TARVELIN_COM1", "stdio"}},
       false,
       {""}},
      {"DOOR.SYS COM0:, only TARVELIN_COM2",
       "DOOR.SYS",
       DoorSys("COM0:"),
       {{"TARVELIN_COM2", "stdio"}},
       true,
       {}},
      {"DORINFO COM0, TARVELIN_LINE",
       "DORINFO1.DEF",
       dorinfo_com0,
       {{"TARVELIN_LINE", "stdio"}},
       true,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write(c.file_name, c.contents);
    dir.Write("EXITINFO.BBS", ExitInfo476());
    KitFixture f;
    f.env = c.env;
    f.kit.StartDoorSession(dir.path(), '1');
    EXPECT_EQ(f.session().LocalMode, c.local);
    EXPECT_EQ(f.opened_lines, c.opened);
    EXPECT_EQ(f.opened_ports, c.local ? std::vector<int>{} : std::vector<int>{0});
  }
}

// The DORINFO lines as the session keeps them.
struct LinesCase {
  const char* name;
  std::vector<std::string> lines;
  bool local;
  int port;
  std::string baud, first, full, location;
  bool graphics;
  std::int16_t security, minutes;
};

TEST(SessionStartTest, DorInfoLinesBecomeTheSessionFields) {
  auto with = [](std::vector<std::pair<int, std::string>> changes) {
    auto l = StandardLines();
    for (auto& [n, text] : changes) l[static_cast<std::size_t>(n - 1)] = text;
    return l;
  };
  const std::string a30(30, 'A'), b30 = "BCDEFGHIJKLMNOPQRSTUVWXYZ12345";
  const std::vector<LinesCase> cases = {
      {"remote on COM1", StandardLines(), false, 0, "2400 BAUD,N,8,1", "JOHN", "JOHN DOE",
       "Antwerp", true, 50, 30},
      {"COM0 is local", with({{4, "COM0"}}), true, 0, "2400 BAUD,N,8,1", "JOHN", "JOHN DOE",
       "Antwerp", true, 50, 30},
      {"COM2 is port 1", with({{4, "COM2"}}), false, 1, "2400 BAUD,N,8,1", "JOHN", "JOHN DOE",
       "Antwerp", true, 50, 30},
      {"COM4 is port 3", with({{4, "COM4"}}), false, 3, "2400 BAUD,N,8,1", "JOHN", "JOHN DOE",
       "Antwerp", true, 50, 30},
      {"com1 in small letters stays local", with({{4, "com1"}}), true, 0, "2400 BAUD,N,8,1", "JOHN",
       "JOHN DOE", "Antwerp", true, 50, 30},
      {"COM1 and a blank stays local", with({{4, "COM1 "}}), true, 0, "2400 BAUD,N,8,1", "JOHN",
       "JOHN DOE", "Antwerp", true, 50, 30},
      {"no last name: no trailing space", with({{8, ""}}), false, 0, "2400 BAUD,N,8,1", "JOHN",
       "JOHN", "Antwerp", true, 50, 30},
      {"names joined, then cut to 35", with({{7, a30}, {8, b30}}), false, 0, "2400 BAUD,N,8,1", a30,
       a30 + " BCDE", "Antwerp", true, 50, 30},
      {"graphics only for exactly 1; numbers with blanks",
       with({{10, "1 "}, {11, " 50"}, {12, "50 "}}), false, 0, "2400 BAUD,N,8,1", "JOHN",
       "JOHN DOE", "Antwerp", false, 50, 0},
      {"graphics 2; security signed, minutes clamped", with({{10, "2"}, {11, "-5"}, {12, "70000"}}),
       false, 0, "2400 BAUD,N,8,1", "JOHN", "JOHN DOE", "Antwerp", false, -5, 32767},
      {"hexadecimal and plus sign", with({{10, ""}, {11, "$1F"}, {12, "+7"}}), false, 0,
       "2400 BAUD,N,8,1", "JOHN", "JOHN DOE", "Antwerp", false, 31, 7},
      {"a word and a lone sign give 0", with({{11, "fifty"}, {12, "-"}}), false, 0,
       "2400 BAUD,N,8,1", "JOHN", "JOHN DOE", "Antwerp", true, 0, 0},
      {"largest 32-bit value modulo 65536; minutes beyond it the most",
       with({{11, "2147483647"}, {12, "2147483648"}}), false, 0, "2400 BAUD,N,8,1", "JOHN",
       "JOHN DOE", "Antwerp", true, -1, 32767},
      {"lowest 32-bit value; beyond it 0", with({{11, "-2147483647"}, {12, "-2147483649"}}), false,
       0, "2400 BAUD,N,8,1", "JOHN", "JOHN DOE", "Antwerp", true, 1, 0},
      {"a file of four lines", {"a", "b", "c", "COM3"}, false, 2, "", "", "", "", false, 0, 0},
      {"long baud line cut to 35", with({{5, std::string(40, '9')}}), false, 0,
       std::string(35, '9'), "JOHN", "JOHN DOE", "Antwerp", true, 50, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("DORINFO1.DEF", DorInfo(c.lines));
    dir.Write("EXITINFO.BBS", ExitInfo476());
    KitFixture f;
    f.kit.UseLine(&f.line);
    f.kit.StartDoorSession(dir.path(), '1');
    const DoorSession& s = f.session();
    EXPECT_EQ(s.LocalMode, c.local);
    EXPECT_EQ(s.ComPort, c.port);
    EXPECT_EQ(s.BaudLine.view(), c.baud);
    EXPECT_EQ(s.UserFirstName.view(), c.first);
    EXPECT_EQ(s.UserFullName.view(), c.full);
    EXPECT_EQ(s.UserLocation.view(), c.location);
    EXPECT_EQ(s.GraphicsMode, c.graphics);
    EXPECT_EQ(s.SecurityLevel, c.security);
    EXPECT_EQ(s.MinutesLeft, c.minutes);
    EXPECT_TRUE(f.opened_ports.empty());  // the attached line is used
  }
}

TEST(SessionStartTest, LineEndsCtrlZAndLongLines) {
  struct Case {
    const char* name;
    std::string file;
    std::string location;
    std::int16_t minutes;
  };
  const std::string lines9 = "1\n2\n3\nCOM1\n5\n6\nA\nB\n";
  const std::vector<Case> cases = {
      {"LF alone ends a line", lines9 + "Gent\n1\n2\n45\n", "Gent", 45},
      {"CR alone ends a line", "1\r2\r3\rCOM1\r5\r6\rA\rB\rGent\r1\r2\r45\r", "Gent", 45},
      {"Ctrl-Z ends the data",
       lines9 + "Gent\x1a"
                "1\n2\n45\n",
       "Gent", 0},
      {"a line of 300 characters keeps 255", lines9 + std::string(300, 'x') + "\n1\n2\n45\n",
       std::string(255, 'x'), 45},
      {"lines after the twelfth are not read", lines9 + "Gent\n1\n2\n45\nmore\n", "Gent", 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("dorinfo1.def", c.file);
    dir.Write("exitinfo.bbs", ExitInfo476());
    KitFixture f;
    f.kit.UseLine(&f.line);
    f.kit.StartDoorSession(dir.path(), '1');
    EXPECT_EQ(f.session().UserLocation.view(), c.location);
    EXPECT_EQ(f.session().MinutesLeft, c.minutes);
  }
}

// A drop file whose line has no end within 64 KiB (a broken or hostile file, here a gigabyte
// without a line end) is refused at that bound, naming the line and the file, instead of being
// read for seconds while hang-ups go unseen. A line of exactly 64 KiB is still a line.
TEST(SessionStartTest, ADropFileLineWithoutEndIsRefusedAtItsBound) {
  const std::string lines9 = "1\n2\n3\nCOM1\n5\n6\nA\nB\n";
  struct Case {
    const char* name;
    std::string file, drop_file;
    std::uint64_t sparse_size;  // the file made this long with zeros after its text
    int code;
    std::string reason;  // after the directory
  };
  const std::vector<Case> cases = {
      {"a gigabyte without a line end", "", "dorinfo1.def", 1ull << 30, 100,
       "line 1 of DIR/dorinfo1.def is longer than 65536 bytes"},
      {"the ninth line one byte too long", lines9 + std::string(65537, 'x') + "\n1\n2\n45\n",
       "dorinfo1.def", 0, 100, "line 9 of DIR/dorinfo1.def is longer than 65536 bytes"},
      {"a DOOR32.SYS line", "2\n5\n" + std::string(70000, 'y'), "door32.sys", 0, 100,
       "line 3 of DIR/door32.sys is longer than 65536 bytes"},
      {"a line of exactly the bound", lines9 + std::string(65536, 'x') + "\n1\n2\n45\n",
       "dorinfo1.def", 0, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write(c.drop_file, c.file);
    if (c.sparse_size != 0) {
      ASSERT_EQ(::truncate(dir.Join(c.drop_file).c_str(), static_cast<off_t>(c.sparse_size)), 0);
    }
    dir.Write("exitinfo.bbs", ExitInfo476());
    KitFixture f;
    f.kit.UseLine(&f.line);
    const auto end = testing::EndOf([&] { f.kit.StartDoorSession(dir.path(), '1'); });
    EXPECT_EQ(end ? end->code() : -1, c.code);
    std::string reason = c.reason;
    if (const auto at = reason.find("DIR"); at != std::string::npos)
      reason.replace(at, 3, dir.path());
    EXPECT_EQ(end ? end->reason() : "", reason);
  }
}

TEST(SessionStartTest, FlagsAndPageLengthComeFromTheRecord) {
  struct Case {
    std::uint16_t screen_lines;
    std::uint8_t page_length;
  };
  // 0 keeps 24; the low byte otherwise; a low byte of 0 (256) keeps 24 rather than 0.
  const std::vector<Case> cases = {{0, 24}, {23, 23}, {280, 24}, {256, 24}, {512, 24}, {50, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen_lines);
    TempDir dir;
    dir.Write("dorinfo1.def", DorInfo(StandardLines()));
    dir.Write("exitinfo.bbs", ExitInfo476(0x26, c.screen_lines));
    KitFixture f;
    f.kit.UseLine(&f.line);
    f.kit.StartDoorSession(dir.path(), '1');
    EXPECT_EQ(f.session().PageLength, c.page_length);
    EXPECT_EQ(f.session().FlagText[0].view(), "-XX--X--");
    EXPECT_EQ(f.session().FlagText[1].view(), "-------X");
    EXPECT_EQ(f.session().FlagText[2].view(), "XXXXXXXX");
    EXPECT_EQ(f.session().FlagText[3].view(), "X-------");
    EXPECT_EQ(f.session().ExitInfo.bytes[361], 0x26);
  }
}

TEST(SessionStartTest, ARemoteSessionOpensTheLineForItsPort) {
  TempDir dir;
  auto lines = StandardLines();
  lines[3] = "COM3";
  dir.Write("dorinfo1.def", DorInfo(lines));
  dir.Write("exitinfo.bbs", ExitInfo476());
  {
    KitFixture f;
    f.kit.StartDoorSession(dir.path(), '1');
    EXPECT_EQ(f.opened_ports, std::vector<int>{2});
    // The fixture gives no line: the first tick finds no carrier.
    EXPECT_EQ(EndCodeOf([&] { f.kit.SessionTick(); }), 1);
  }  // the door has ended: its node lock is free for the next

  KitFixture local;
  lines[3] = "COM0";
  dir.Write("dorinfo1.def", DorInfo(lines));
  local.kit.StartDoorSession(dir.path(), '1');
  EXPECT_TRUE(local.opened_ports.empty());
}

// The layout is decided by the size alone: only a file of exactly 644 bytes is converted;
// every other file is used as it stands and never rewritten.
TEST(SessionStartTest, OnlyA644ByteExitInfoIsConverted) {
  for (std::size_t size : {476u, 600u, 903u, 1000u}) {
    SCOPED_TRACE(size);
    TempDir dir;
    std::string record(size, '\0');
    for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<char>(i * 13);
    record[389] = 22;
    record[390] = 0;
    dir.Write("dorinfo1.def", DorInfo(StandardLines()));
    dir.Write("EXITINFO.BBS", record);
    const auto inode = dir.Inode("EXITINFO.BBS");
    KitFixture f;
    f.kit.UseLine(&f.line);
    {
      testing::FaultInjector watch;
      f.kit.StartDoorSession(dir.path(), '1');
      EXPECT_EQ(EndCodeOf([&] { f.kit.DoorExitHandler(); }), -1);
      for (const auto& op : watch.ops) {
        EXPECT_NE(op, "write");
        EXPECT_NE(op, "rename");
        EXPECT_NE(op, "mkstemp");
      }
    }
    EXPECT_FALSE(f.session().ExitInfoConverted);
    EXPECT_EQ(f.session().PageLength, 22);
    EXPECT_EQ(dir.Read("EXITINFO.BBS"), record);
    EXPECT_EQ(dir.Inode("EXITINFO.BBS"), inode);
    EXPECT_EQ(f.console.output, "\xFE De-initializing FOSSIL\r\n");
  }
}

TEST(SessionStartTest, A644ByteExitInfoIsConvertedBeforeItIsRead) {
  TempDir dir;
  std::string qb(644, '\0');
  qb[361] = 1;
  qb[389] = 30;
  qb[453] = 7;
  qb[635] = 2;
  qb[636] = 'Q';
  qb[637] = 'B';
  dir.Write("dorinfo1.def", DorInfo(StandardLines()));
  dir.Write("exitinfo.BBS", qb);
  KitFixture f;
  f.kit.UseLine(&f.line);
  f.kit.StartDoorSession(dir.path() + "/", '1');
  EXPECT_TRUE(f.session().ExitInfoConverted);
  EXPECT_EQ(f.session().QuickBbsTrailer.view(), "QB");
  EXPECT_EQ(f.session().ExitInfo.TimeOfCreation(), "14:07");
  EXPECT_EQ(f.session().ExitInfo.WantChat(), 7);
  EXPECT_EQ(f.session().PageLength, 30);
  EXPECT_EQ(f.session().FlagText[0].view(), "X-------");
  EXPECT_EQ(dir.Read("exitinfo.BBS").size(), 476u);
  EXPECT_EQ(f.console.output, "\xFE Converting EXITINFO.BBS to RA 0.03 format\r\n");

  EXPECT_EQ(EndCodeOf([&] { f.kit.DoorExitHandler(); }), -1);
  // No temporary file is left; the node lock's file stays.
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{".tarvelin.lock", "dorinfo1.def", "exitinfo.BBS"}));
  // Nothing changed the record: the BBS gets its file back byte for byte.
  EXPECT_EQ(dir.Read("exitinfo.BBS"), qb);
}

}  // namespace
}  // namespace tarvelin::doorkit

namespace tarvelin::doorkit {
namespace {

// What a door killed during its session left: EXITINFO.BBS in the door's layout (with the
// visitor update it may have written) and the BBS's 644-byte file in a temporary beside it.
// The next session puts that file back, with the update, before it converts it again; a
// temporary that holds another record is no copy of this one and is not put back.
TEST(SessionStartTest, TheCopyAKilledDoorLeftIsPutBackFirst) {
  std::string bbs(644, '\0');
  for (std::size_t i = 0; i < bbs.size(); ++i) bbs[i] = static_cast<char>(i * 5 + 1);
  bbs[420] = 9;  // cut to 5 in the door's layout
  bbs[426] = 3;
  bbs[389] = 20;
  bbs[390] = 0;
  // The door's layout made of it, as the killed door's conversion wrote it.
  std::string door = bbs.substr(0, 476);
  door[420] = 5;
  door.replace(426, 9, std::string("\x03", 1) + bbs.substr(427, 3) + std::string(5, '\0'));
  door.replace(453, 23,
               std::string("\x05"
                           "09:15",
                           6) +
                   std::string(16, '\0') + bbs[453]);
  std::string other = bbs;
  other[250] ^= 1;  // another caller's name
  struct Case {
    const char* name;
    bool updated, copy_there;
  };
  for (const Case c : {Case{"no update", false, true}, Case{"a visitor update", true, true},
                       Case{"only another record's temporary", false, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string left = door;
    if (c.updated) {
      left.replace(361, 4, "\x07\x00\x0F\x81", 4);
      left[373] = 0x2C;
    }
    dir.Write("DORINFO1.DEF", DorInfo(StandardLines()));
    dir.Write("EXITINFO.BBS", left);
    if (c.copy_there) dir.Write(".EXITINFO.BBS.tmpAb12Cd", bbs);
    dir.Write(".EXITINFO.BBS.tmpZz98Yx", other);
    KitFixture f;
    f.kit.UseLine(&f.line);
    EXPECT_EQ(EndCodeOf([&] { f.kit.StartDoorSession(dir.path(), '1'); }), -1);
    EXPECT_EQ(f.session().ExitInfoConverted, c.copy_there);
    EXPECT_EQ(EndCodeOf([&] { f.kit.DoorExitHandler(); }), -1);
    EXPECT_EQ(dir.Names(),
              (std::vector<std::string>{".tarvelin.lock", "DORINFO1.DEF", "EXITINFO.BBS"}));
    std::string expected = bbs;
    if (c.updated) {
      expected.replace(361, 4, left, 361, 4);
      expected[373] = 0x2C;
    }
    EXPECT_EQ(dir.Read("EXITINFO.BBS"), c.copy_there ? expected : left);
    EXPECT_EQ(f.notices.size(), c.copy_there ? 1u : 0u);
  }
}

// A session that stays local (COM0, or a port line that is not exactly COM1..COM4) with no
// local keyboard ends at once with exit code 0, before EXITINFO.BBS is looked at; a remote one
// goes on, and so does a local one with a keyboard.
TEST(SessionStartTest, ALocalSessionNeedsALocalKeyboard) {
  struct Case {
    std::string port;
    bool keyboard;
    int code;
  };
  const std::vector<Case> cases = {{"COM0", false, 0},
                                   {"COM1 ", false, 0},
                                   {"", false, 0},
                                   {"COM2", false, -1},
                                   {"COM0", true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.port + "]");
    TempDir dir;
    std::vector<std::string> lines = StandardLines();
    lines[3] = c.port;
    dir.Write("DORINFO1.DEF", DorInfo(lines));
    dir.Write("EXITINFO.BBS", std::string(644, '\0'));
    KitFixture f;
    f.kit.UseLine(&f.line);
    f.console.has_keyboard = c.keyboard;
    const auto end = testing::EndOf([&] { f.kit.StartDoorSession(dir.path(), '1'); });
    EXPECT_EQ(end ? end->code() : -1, c.code);
    EXPECT_EQ(f.session().ExitInfoConverted, c.code == -1) << "nothing converted on the end";
    if (c.code == 0) {
      ASSERT_TRUE(end.has_value());
      EXPECT_EQ(end->reason(), "local session (port line \"" + c.port + "\" in " + dir.path() +
                                   "/DORINFO1.DEF) and no local keyboard: nobody can type");
    }
  }
}

}  // namespace
}  // namespace tarvelin::doorkit
