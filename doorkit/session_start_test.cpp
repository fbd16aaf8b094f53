#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/kit.h"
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
      {"no EXITINFO", true, false, "", 4},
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
      {"graphics 2; signed and modulo 65536", with({{10, "2"}, {11, "-5"}, {12, "70000"}}), false,
       0, "2400 BAUD,N,8,1", "JOHN", "JOHN DOE", "Antwerp", false, -5, 4464},
      {"hexadecimal and plus sign", with({{10, ""}, {11, "$1F"}, {12, "+7"}}), false, 0,
       "2400 BAUD,N,8,1", "JOHN", "JOHN DOE", "Antwerp", false, 31, 7},
      {"a word and a lone sign give 0", with({{11, "fifty"}, {12, "-"}}), false, 0,
       "2400 BAUD,N,8,1", "JOHN", "JOHN DOE", "Antwerp", true, 0, 0},
      {"largest 32-bit value modulo 65536; beyond it 0",
       with({{11, "2147483647"}, {12, "2147483648"}}), false, 0, "2400 BAUD,N,8,1", "JOHN",
       "JOHN DOE", "Antwerp", true, -1, 0},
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
  KitFixture f;
  f.kit.StartDoorSession(dir.path(), '1');
  EXPECT_EQ(f.opened_ports, std::vector<int>{2});
  // The fixture gives no line: the first tick finds no carrier.
  EXPECT_EQ(EndCodeOf([&] { f.kit.SessionTick(); }), 1);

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
  EXPECT_EQ(f.session().ExitInfo.RaTime453(), "14:07");
  EXPECT_EQ(f.session().ExitInfo.RaByte475(), 7);
  EXPECT_EQ(f.session().PageLength, 30);
  EXPECT_EQ(f.session().FlagText[0].view(), "X-------");
  EXPECT_EQ(dir.Read("exitinfo.BBS").size(), 476u);
  EXPECT_EQ(f.console.output, "\xFE Converting EXITINFO.BBS to RA 0.03 format\r\n");

  EXPECT_EQ(EndCodeOf([&] { f.kit.DoorExitHandler(); }), -1);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"dorinfo1.def", "exitinfo.BBS"}));
  const std::string back = dir.Read("exitinfo.BBS");
  ASSERT_EQ(back.size(), 644u);
  EXPECT_EQ(back.substr(0, 454), qb.substr(0, 454));
  EXPECT_EQ(back[454], 1);
  EXPECT_EQ(back.substr(635), qb.substr(635));
}

}  // namespace
}  // namespace tarvelin::doorkit
