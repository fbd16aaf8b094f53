// Whole door runs as a BBS starts them: a node directory with its drop files, the caller on a
// socket or a pty, the caller's keys played at the door's prompts, and the caller's whole byte
// stream, the exit code and the drop files compared afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <regex>

#include "e2e/door_process.h"
#include "e2e/drop_files.h"
#include "e2e/node_dir.h"
#include "nodelist/nodelist.h"
#include "support/caller_stream.h"
#include "support/dialogue_script.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {
namespace {

using nodelist::NodelistEntry;

NodelistEntry System(std::int16_t zone, std::int16_t net, std::int16_t node, std::string name,
                     std::string city = "Dallas, TX", std::uint16_t baud = 9600) {
  NodelistEntry e;
  e.zone = zone;
  e.net = net;
  e.node = node;
  e.name = std::move(name);
  e.city = std::move(city);
  e.phone = "1-555-" + std::to_string(1000 + node);
  e.baud = baud;
  return e;
}

// 25 systems whose names hold "BBS" and 5 that do not, interleaved.
std::vector<NodelistEntry> TestNodelist() {
  std::vector<NodelistEntry> list;
  for (int i = 1; i <= 30; ++i) {
    const bool bbs = i % 6 != 0;
    list.push_back(
        System(1, 900, static_cast<std::int16_t>(i),
               bbs ? "Harbor BBS " + std::to_string(i) : "Quiet Node " + std::to_string(i),
               i % 2 ? "Dallas, TX" : "Springfield Heights County, Somewhere"));
  }
  return list;
}

std::string ExitInfo476(std::uint16_t security = 100, std::uint8_t flags_a = 0x26) {
  std::string b(476, '\0');
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  b[361] = static_cast<char>(flags_a);
  b[362] = 0x01;
  b[363] = static_cast<char>(0x80);
  b[364] = 0x00;
  b[373] = static_cast<char>(security & 0xFF);
  b[374] = static_cast<char>(security >> 8);
  b[389] = 24;  // ScreenLines
  b[390] = 0;
  b[420] = 3;  // the login time, capacity 5
  b[426] = 8;  // the login date, capacity 8
  return b;
}

// The node of these runs: the 30 systems above, and the caller record above unless one is given.
NodeFiles TestNode(std::string exitinfo = ExitInfo476(), std::string dorinfo = Dorinfo("COM1")) {
  return {
      .systems = TestNodelist(), .exitinfo = std::move(exitinfo), .dorinfo = std::move(dorinfo)};
}

// A Name search with two pages, for a caller with graphics (also with output gathered in the
// door's buffer, OUTBUFF=ON: the same bytes, each prompt whole before the door waits) and for
// one without (no colour sequences, form feeds for clearing).
struct SearchRun {
  const char* name;
  bool graphics, buffered;
};

void PrintTo(const SearchRun& run, std::ostream* os) {
  *os << run.name;
}

class NameSearchTest : public ::testing::TestWithParam<SearchRun> {};

TEST_P(NameSearchTest, TwoPagesMoreAndQuit) {
  const SearchRun& run = GetParam();
  const std::string dorinfo =
      Dorinfo("COM1", "JOHN", "SMITH", "DALLAS, TX", run.graphics ? "1" : "0");
  NodeDir node(TestNode(ExitInfo476(), dorinfo));
  DoorOptions options = node.Options();
  if (run.buffered) options.env["OUTBUFF"] = "on";
  DoorProcess door(options);
  const std::string prompt_end = run.graphics ? kPromptEnd : "for Help) ";
  ASSERT_TRUE(door.WaitFor(prompt_end));
  door.Send("bbs\r");
  ASSERT_TRUE(door.WaitFor(run.graphics ? kMenuEnd : "]uit : "));
  door.Send("a");
  ASSERT_TRUE(door.WaitFor("More [Y/n]"));
  door.Send("y");
  ASSERT_TRUE(door.WaitFor(prompt_end));
  EXPECT_EQ(door.Quit(), 0);

  CallerStream cs(run.graphics);
  Opening(cs);
  SearchStart(cs, "BBS", "Name");
  int shown = 0;
  for (const NodelistEntry& e : TestNodelist()) {
    if (e.name.find("BBS") == std::string::npos) continue;
    if (shown % 19 == 0) PageStart(cs);
    ResultLine(cs, e);
    if (++shown % 19 == 0) More(cs);
  }
  ASSERT_EQ(shown, 25);
  SearchPrompt(cs, "Q");
  Closing(cs);
  EXPECT_EQ(door.received(), cs.str());
  EXPECT_EQ(node.ExitInfo(), node.exitinfo_start) << "search mode never writes EXITINFO.BBS";
}

INSTANTIATE_TEST_SUITE_P(Callers, NameSearchTest,
                         ::testing::Values(SearchRun{"Graphics", true, false},
                                           SearchRun{"GraphicsBuffered", true, true},
                                           SearchRun{"Plain", false, false}),
                         [](const ::testing::TestParamInfo<SearchRun>& p) {
                           return std::string(p.param.name);
                         });

TEST(DoorSessionTest, HelpWithoutAndWithHelpTxt) {
  for (bool with_file : {false, true}) {
    NodeDir node(TestNode());
    const std::string help = "Help line one\r\n\x1b[0;1;32mtwo\r\n";
    if (with_file) node.dir.Write("Help.TXT", help);
    DoorProcess door(node.Options());
    ASSERT_TRUE(door.WaitFor(kPromptEnd));
    door.Send("?\r");
    ASSERT_TRUE(door.WaitFor(kPromptEnd));
    EXPECT_EQ(door.Quit(), 0);

    CallerStream cs(true);
    Opening(cs);
    SearchPrompt(cs, "?");
    cs.Clear();
    if (with_file) {
      cs.Raw(CallerStream::Sgr(0, 3, 0));  // the file's colour, not remembered as written
      cs.Raw(help);
    } else {
      BuiltInHelp(cs);
    }
    SearchPrompt(cs, "Q");
    Closing(cs);
    EXPECT_EQ(door.received(), cs.str()) << (with_file ? "with Help.TXT" : "built-in help");
  }
}

// The files the door only reads (the nodelist, TARVELIN.CFG, display files, Private.Nod) may
// belong to another account that lets the door's account read them and nothing more: a
// root-owned list of mode 644, as a root cron job compiles it. Run as root, the door runs as
// "nobody" with root's files, from a copy of the door in the node directory (the build tree
// may lie where nobody cannot reach it); otherwise those files have no write permission for
// anyone.
TEST(DoorSessionTest, FilesTheDoorOnlyReadsNeedOnlyReadPermission) {
  NodeDir node(TestNode());
  const std::string help = "Help from a shared file\r\n";
  node.dir.Write("Help.TXT", help);
  node.dir.Write("Private.Nod", "; no system of this list is hidden\r\n");
  DoorOptions options = node.Options();
  const bool as_root = geteuid() == 0;
  for (const char* name : {"QNL_DAT.BBS", "TARVELIN.CFG", "Help.TXT", "Private.Nod"})
    ASSERT_EQ(chmod(node.dir.Join(name).c_str(), as_root ? 0644 : 0444), 0) << name;
  if (as_root) {
    const uid_t nobody = 65534;
    if (const std::string why = RunAsFromCopy(&options, node.dir.path(), nobody, nobody);
        !why.empty())
      GTEST_SKIP() << why;
    for (const char* name : {"drop", "drop/DORINFO1.DEF", "drop/EXITINFO.BBS"})
      ASSERT_EQ(chown(node.dir.Join(name).c_str(), nobody, nobody), 0) << name;
  }
  DoorProcess door(options);
  ASSERT_TRUE(door.WaitFor(kPromptEnd)) << door.error_output();
  door.Send("?\r");
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  door.Send("quiet\r");
  ASSERT_TRUE(door.WaitFor(kMenuEnd));
  door.Send("a");
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  EXPECT_EQ(door.Quit(), 0);
  EXPECT_EQ(door.error_output(), "");

  CallerStream cs(true);
  Opening(cs);
  SearchPrompt(cs, "?");
  cs.Clear();
  cs.Raw(CallerStream::Sgr(0, 3, 0));
  cs.Raw(help);
  SearchStart(cs, "QUIET", "Name");
  PageStart(cs);
  for (const NodelistEntry& e : TestNodelist()) {
    if (e.name.find("Quiet") != std::string::npos) ResultLine(cs, e);
  }
  SearchPrompt(cs, "Q");
  Closing(cs);
  EXPECT_EQ(door.received(), cs.str());
}

// A listed address sets the flags by the masks and keeps the caller's security of 100, which is
// above the configured 50 (a visitor is never demoted); an address not listed (another zone)
// changes nothing. Any key ends the report.
TEST(VisitorSessionTest, FoundOrNotFound) {
  struct Case {
    const char* address;
    const char* key;
    bool found;
  };
  const Case cases[] = {{"900/5", " ", true}, {"2:900/5", "x", false}};
  for (const Case& c : cases) {
    NodeDir node(TestNode());
    DoorProcess door(node.Options({"/V", c.address}));
    ASSERT_TRUE(door.WaitFor("Press a key to continue")) << c.address;
    door.Send(c.key);
    EXPECT_EQ(door.Wait(), 0) << c.address;
    EXPECT_EQ(door.received(),
              Sent(true, [&](CallerStream& cs) { VisitorReport(cs, c.address, c.found); }))
        << c.address;

    std::string expected = node.exitinfo_start;
    if (c.found) {
      expected[361] = 0x07;  // 00100110 through XnX-n--- gives 00000111
    }
    EXPECT_EQ(node.ExitInfo(), expected) << c.address;
  }
}

// A root door in visitor mode wrote the caller's new rights through an EXITINFO.BBS link that
// the drop directory's owner had planted, into a file of root's. A link of another account is
// never followed now: the session does not start and says why; root's own link is followed.
TEST(VisitorSessionTest, AnExitInfoLinkOfAnotherAccountIsNotWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another account";
  constexpr uid_t kOther = 4321;
  for (const bool planted : {true, false}) {
    for (const std::string& layout : {ExitInfo476(), ExitInfo644()}) {
      SCOPED_TRACE(std::string(planted ? "planted" : "root's own") + " link, " +
                   std::to_string(layout.size()) + " bytes");
      NodeDir node(TestNode(layout));
      node.dir.Write("victim.bbs", layout);
      ASSERT_EQ(unlink(node.dir.Join("drop/EXITINFO.BBS").c_str()), 0);
      ASSERT_EQ(symlink("../victim.bbs", node.dir.Join("drop/EXITINFO.BBS").c_str()), 0);
      if (planted) {
        ASSERT_EQ(chown(node.dir.Join("drop").c_str(), kOther, kOther), 0);
        ASSERT_EQ(lchown(node.dir.Join("drop/EXITINFO.BBS").c_str(), kOther, kOther), 0);
      }
      DoorProcess door(node.Options({"/V", "900/5"}));
      if (planted) {
        EXPECT_EQ(door.Wait(), 5);
        EXPECT_EQ(door.error_output(), "tarvelin: " + node.dir.path() +
                                           "/drop/EXITINFO.BBS is a symbolic link of another "
                                           "account (uid 4321): not followed; the door writes "
                                           "EXITINFO.BBS back through no such link (exit 5)\n");
        EXPECT_EQ(node.dir.Read("victim.bbs"), layout);
        continue;
      }
      ASSERT_TRUE(door.WaitFor("Press a key to continue"));
      door.Send(" ");
      EXPECT_EQ(door.Wait(), 0);
      std::string expected = layout;
      expected[361] = 0x07;  // the flags of the found address, through the link
      EXPECT_EQ(node.dir.Read("victim.bbs"), expected);
    }
  }
}

TEST(ExitInfoSessionTest, QuickBbsLayoutIs476DuringTheRunAnd644After) {
  NodeDir node(TestNode(ExitInfo644()));
  DoorProcess door(WithConsoleCopy(node.Options()));
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  const std::string during = node.ExitInfo();
  ASSERT_EQ(during.size(), 476u);
  EXPECT_TRUE(std::regex_match(during.substr(454, 5), std::regex("[0-2][0-9]:[0-5][0-9]")));
  EXPECT_EQ(during[453], 5);
  EXPECT_EQ(during[459], 0);
  EXPECT_EQ(during[475], node.exitinfo_start[453]);
  EXPECT_EQ(door.Quit(), 0);
  EXPECT_EQ(node.ExitInfo(), ExitInfo644AfterSession(node.exitinfo_start, during));
  EXPECT_NE(door.console_output().find("\xFE Converting EXITINFO.BBS to RA 0.03 format\r\n"),
            std::string::npos);
  EXPECT_NE(door.console_output().find("\xFE Converting EXITINFO.BBS to QuickBBS 2.64 format\r\n"
                                       "\xFE De-initializing FOSSIL\r\n"),
            std::string::npos);
}

TEST(ExitInfoSessionTest, QuickBbsLayoutAfterAVisitorUpdate) {
  NodeDir node(TestNode(ExitInfo644()));
  DoorProcess door(node.Options({"/V", "1:900/7"}));
  ASSERT_TRUE(door.WaitFor("Press a key to continue"));
  std::string during = node.ExitInfo();
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);
  during[361] = 0x07;  // the caller's level of 100 stays above the configured 50
  EXPECT_EQ(node.ExitInfo(), ExitInfo644AfterSession(node.exitinfo_start, during));
}

TEST(ExitInfoSessionTest, QuickBbsLayoutAfterALostCarrier) {
  NodeDir node(TestNode(ExitInfo644()));
  DoorProcess door(node.Options());
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  const std::string during = node.ExitInfo();
  door.HangUp();
  EXPECT_EQ(door.Wait(), 1);
  EXPECT_EQ(node.ExitInfo(), ExitInfo644AfterSession(node.exitinfo_start, during));
}

TEST(ExitInfoSessionTest, LongerLinuxLayoutKeepsItsTailAfterAVisitorUpdate) {
  std::string exitinfo = ExitInfo476() + std::string(427, '\x5A');
  exitinfo[900] = 'T';
  NodeDir node(TestNode(exitinfo));
  DoorProcess door(node.Options({"/V", "1:900/5"}));
  ASSERT_TRUE(door.WaitFor("Press a key to continue"));
  door.Send("y");
  EXPECT_EQ(door.Wait(), 0);
  std::string expected = exitinfo;
  expected[361] = 0x07;  // the caller's level of 100 stays above the configured 50
  EXPECT_EQ(node.ExitInfo(), expected);
}

TEST(DoorEndTest, LostCarrierInTheMiddleOfAListing) {
  NodeDir node(TestNode());
  std::vector<NodelistEntry> many;
  for (int i = 1; i <= 3000; ++i)
    many.push_back(System(1, 901, static_cast<std::int16_t>(i), "Big BBS"));
  node.dir.Write("QNL_DAT.BBS", nodelist::EncodeNodelist(many));
  DoorProcess door(node.Options());
  ASSERT_TRUE(StartSearch(door, "big", "a"));
  ASSERT_TRUE(door.WaitFor(std::string(kHeader)));
  door.HangUp();
  EXPECT_EQ(door.Wait(), 1);
  EXPECT_EQ(node.ExitInfo(), node.exitinfo_start);
}

TEST(DoorEndTest, ExitCodesOfTheSessionStart) {
  struct Case {
    const char* name;
    std::function<void(NodeDir&)> setup;
    int code;
  } cases[] = {
      {"time used up",
       [](NodeDir& n) {
         n.dir.Write("drop/DORINFO1.DEF",
                     Dorinfo("COM1", "JOHN", "SMITH", "DALLAS", "1", "100", "1"));
       },
       2},
      {"no DORINFO", [](NodeDir& n) { std::remove(n.dir.Join("drop/DORINFO1.DEF").c_str()); }, 5},
      {"neither",
       [](NodeDir& n) {
         std::remove(n.dir.Join("drop/EXITINFO.BBS").c_str());
         std::remove(n.dir.Join("drop/DORINFO1.DEF").c_str());
       },
       5},
      {"no drop directory",
       [](NodeDir& n) { n.dir.Write("TARVELIN.CFG", Cfg(n.dir.Join("nowhere/"))); }, 6},
  };
  for (auto& c : cases) {
    NodeDir node(TestNode());
    c.setup(node);
    DoorProcess door(node.Options());
    EXPECT_EQ(door.Wait(), c.code) << c.name;
    EXPECT_EQ(door.received(), "") << c.name << ": nothing reaches the caller";
  }
}

// As a Linux BBS was seen to start a native door: stdio on a pty left cooked, upper-case drop
// file name and contents with LF line ends, COM1 at 38400 for a telnet caller, a 903-byte
// EXITINFO.BBS, and the hang-up given as SIGHUP while the pty stays open.
TEST(LinuxHostTest, StdioOnACookedPtyEndsOnSighupWithTheDropFileIntact) {
  std::string exitinfo = ExitInfo476() + std::string(427, '\x11');
  NodeDir node(TestNode(exitinfo, ""));
  node.dir.Write(
      "drop/DORINFO1.DEF",
      "MY BBS\nSYSOP\n\nCOM1\n38400 BAUD,N,8,1\n0\nTEST\nCALLER\nTESTVILLE, TS\n1\n50\n239\n");
  DoorOptions o = node.Options();
  o.line = CallerLine::kPtyStdio;
  o.set_line_env = false;
  o.env["TARVELIN_COM1"] = "stdio";
  DoorProcess door(o);
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  door.Send("ha");  // raw mode: keys arrive one by one and are echoed by the door alone
  ASSERT_TRUE(door.WaitFor("HA"));
  door.Signal(SIGHUP);
  EXPECT_EQ(door.Wait(4000), 1) << "the door must be gone well before the BBS's SIGTERM";
  EXPECT_EQ(node.ExitInfo(), exitinfo);
  CallerStream cs(true);
  Opening(cs);
  std::string expected = cs.str();
  EXPECT_EQ(door.received().substr(0, expected.size()), expected)
      << "no LF gains a CR and nothing typed is echoed by the pty";
}

}  // namespace
}  // namespace tarvelin::testing
