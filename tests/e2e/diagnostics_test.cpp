// What the door tells the sysop outside its local console: one line on standard error for every
// end other than a normal one, never on the caller's line; and ends that a BBS would otherwise
// wait for (a local session nobody can type in, a line named twice).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>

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

NodelistEntry Listed() {
  NodelistEntry e;
  e.zone = 1;
  e.net = 900;
  e.node = 1;
  e.name = "Only BBS";
  e.city = "Dallas, TX";
  e.phone = "1-555-1001";
  e.baud = 9600;
  return e;
}

// The node of these runs: one listed system, the 644-byte caller record.
NodeFiles TestNode() {
  return {.systems = {Listed()}, .exitinfo = ExitInfo644()};
}

struct EndCase {
  std::string name;
  std::function<void(NodeDir&)> setup;
  std::vector<std::string> args;
  std::function<void(DoorProcess&)> caller;  // what the caller does; nothing when empty
  int code;
  // The whole of standard error; "@" stands for the node directory.
  std::string error;
  // The whole of what the caller received, where the case says.
  std::optional<std::string> received = std::nullopt;
};

std::string WithDirectory(std::string text, const std::string& dir) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
    text.replace(at, 1, dir), at += dir.size();
  return text;
}

// Every way a run can end, and the one line it leaves on standard error (none for a normal
// end), naming what failed, the path tried, the errno text and the exit code.
TEST(DiagnosticsTest, EveryEndButTheNormalOneLeavesOneLineOnStandardError) {
  auto quit = [](DoorProcess& door) {
    ASSERT_TRUE(door.WaitFor(kPromptEnd));
    door.Send("q\r");
  };
  // The caller reads the start-up failure's one line and presses a key.
  auto told = [](DoorProcess& door) {
    ASSERT_TRUE(door.WaitFor(kSearchUnavailable));
    door.Send("x");
  };
  const EndCase cases[] = {
      {"normal end", nullptr, {}, quit, 0, ""},
      {"no mode",
       nullptr,
       {"/X"},
       nullptr,
       0,
       "tarvelin: unknown argument \"/X\": the door takes none, or /V and an address (see "
       "tarvelin --help) (exit 0)\n"},
      {"no configuration",
       [](NodeDir& n) { unlink(n.dir.Join("TARVELIN.CFG").c_str()); },
       {},
       told,
       2,
       "tarvelin: TARVELIN.CFG not found in @/: No such file or directory (exit 2)\n",
       kSearchUnavailable},
      {"no nodelist",
       [](NodeDir& n) { unlink(n.dir.Join("QNL_DAT.BBS").c_str()); },
       {},
       told,
       2,
       "tarvelin: cannot open the nodelist @/QNL_DAT.BBS: No such file or directory (exit 2)\n",
       kSearchUnavailable},
      {"nodelist directory without its final separator",
       [](NodeDir& n) {
         n.dir.Write("QNL_DAT.BBS", "x");  // a file, where line 3 names a directory
         n.dir.Write("TARVELIN.CFG", Cfg(n.dir.Join("drop/"), n.dir.Join("QNL_DAT.BBS/")));
       },
       {},
       told,
       3,
       "tarvelin: cannot open the nodelist @/QNL_DAT.BBS/QNL_DAT.BBS: Not a directory "
       "(exit 3)\n",
       kSearchUnavailable},
      {"visitor mode, no nodelist",
       [](NodeDir& n) { unlink(n.dir.Join("QNL_DAT.BBS").c_str()); },
       {"/V", "1:900/1"},
       [](DoorProcess& door) {
         ASSERT_TRUE(door.WaitFor(kVisitorUnavailable));
         door.Send(" ");
       },
       2,
       "tarvelin: cannot open the nodelist @/QNL_DAT.BBS: No such file or directory (exit 2)\n",
       kVisitorUnavailable},
      {"no drop-file directory",
       [](NodeDir& n) { n.dir.Write("TARVELIN.CFG", Cfg(n.dir.Join("gone/"))); },
       {},
       nullptr,
       6,
       "tarvelin: cannot enter the drop-file directory @/gone: No such file or directory "
       "(exit 6)\n"},
      {"no DORINFO",
       [](NodeDir& n) { unlink(n.dir.Join("drop/DORINFO1.DEF").c_str()); },
       {},
       nullptr,
       5,
       "tarvelin: DORINFO1.DEF, DOOR32.SYS or DOOR.SYS not found in @/drop/ (exit 5)\n"},
      {"two spellings of DORINFO1.DEF",
       [](NodeDir& n) { n.dir.Write("drop/Dorinfo1.def", n.dir.Read("drop/DORINFO1.DEF")); },
       {},
       nullptr,
       5,
       "tarvelin: DORINFO1.DEF, DOOR32.SYS or DOOR.SYS not found in @/drop/; DORINFO1.DEF and "
       "Dorinfo1.def differ only in case, so neither is used (exit 5)\n"},
      {"short EXITINFO",
       [](NodeDir& n) { n.dir.Write("drop/EXITINFO.BBS", std::string(100, '\0')); },
       {},
       nullptr,
       100,
       "tarvelin: short read: fewer than 476 bytes left in @/drop/EXITINFO.BBS (exit 100)\n"},
      {"read-only EXITINFO",
       [](NodeDir& n) { chmod(n.dir.Join("drop/EXITINFO.BBS").c_str(), 0444); },
       {},
       nullptr,
       5,
       "tarvelin: cannot open @/drop/EXITINFO.BBS: Permission denied (exit 5)\n"},
      {"hang-up",
       nullptr,
       {},
       [](DoorProcess& door) {
         ASSERT_TRUE(door.WaitFor(kPromptEnd));
         door.HangUp();
       },
       1,
       "tarvelin: carrier lost: the caller hung up (exit 1)\n"},
      {"SIGTERM",
       nullptr,
       {},
       [](DoorProcess& door) {
         ASSERT_TRUE(door.WaitFor(kPromptEnd));
         door.Signal(SIGTERM);
       },
       1,
       "tarvelin: stopped by SIGTERM (exit 1)\n"},
      {"visitor security not a number",
       [](NodeDir& n) {
         n.dir.Write("TARVELIN.CFG", Cfg(n.dir.Join("drop/"), "", '1', "Joe Sysop", 'N', "5a"));
       },
       {"/V", "1:900/1"},
       [](DoorProcess& door) {
         ASSERT_TRUE(door.WaitFor("Press a key to continue"));
         door.Send(" ");
       },
       0,
       "tarvelin: visitor security level \"5a\" in @/TARVELIN.CFG (line 8) is not a number "
       "from 0 to 99 (exit 0)\n"},
  };
  for (const EndCase& c : cases) {
    NodeDir node(TestNode());
    if (c.setup) c.setup(node);
    DoorProcess door(node.Options(c.args));
    if (c.caller) c.caller(door);
    EXPECT_EQ(door.Wait(), c.code) << c.name;
    EXPECT_EQ(door.error_output(), WithDirectory(c.error, node.dir.path())) << c.name;
    if (c.received) {
      EXPECT_EQ(door.received(), *c.received) << c.name;
    }
  }
}

// Whether the process is still running (not ended and waiting to be reaped).
bool StillRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

// Visitor mode on a host that writes no EXITINFO.BBS: the caller's one line stays until a key
// (some hosts redraw their menu the moment the door ends), the key is taken, and the end is
// exit 0 with its reason; standard error and the caller's stream are whole.
TEST(DiagnosticsTest, VisitorModeWithoutExitInfoWaitsForAKeyAfterItsLine) {
  NodeDir node(TestNode());
  unlink(node.dir.Join("drop/EXITINFO.BBS").c_str());
  DoorProcess door(node.Options({"/V", "1:900/1"}));
  CallerStream cs(true);
  cs.Line(12, "The visiting sysop check is not available on this BBS.");
  ASSERT_TRUE(door.WaitFor(cs.str()));
  door.ReadToEnd(500);  // the line stays open: the door waits for the key
  EXPECT_TRUE(StillRunning(door.pid()));
  door.Send("x");
  cs.End();
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.received(), cs.str());
  EXPECT_EQ(door.error_output(),
            "tarvelin: visitor mode: the BBS writes no EXITINFO.BBS, so it reads no visiting "
            "sysop's rights back (exit 0)\n");
}

// TARVELIN.CFG or QNL_DAT.BBS that the door's account may not read ends with 5 (access
// denied), the caller told in one line. Run as root, the door runs as "nobody" and the files
// stay root's, mode 600; otherwise they lose every permission bit.
TEST(DiagnosticsTest, UnreadableSettingsOrNodelistEndWithAccessDenied) {
  for (const char* name : {"TARVELIN.CFG", "QNL_DAT.BBS"}) {
    NodeDir node(TestNode());
    DoorOptions options = node.Options();
    const bool as_root = geteuid() == 0;
    ASSERT_EQ(chmod(node.dir.Join(name).c_str(), as_root ? 0600 : 0), 0);
    if (as_root) {
      const uid_t nobody = 65534;
      if (const std::string why = RunAsFromCopy(&options, node.dir.path(), nobody, nobody);
          !why.empty())
        GTEST_SKIP() << why;
      for (const char* other : {"QNL_DAT.BBS", "TARVELIN.CFG"}) {
        if (std::string(other) != name) {
          ASSERT_EQ(chmod(node.dir.Join(other).c_str(), 0644), 0);
        }
      }
      for (const char* mine : {"drop", "drop/DORINFO1.DEF", "drop/EXITINFO.BBS"})
        ASSERT_EQ(chown(node.dir.Join(mine).c_str(), nobody, nobody), 0) << mine;
    }
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitFor(kSearchUnavailable)) << name << door.error_output();
    door.Send(" ");
    EXPECT_EQ(door.Wait(), 5) << name;
    EXPECT_EQ(door.received(), kSearchUnavailable) << name;
    const std::string shown = std::string(name) == "QNL_DAT.BBS"
                                  ? "cannot open the nodelist " + node.dir.Join(name)
                                  : "cannot open TARVELIN.CFG in " + node.dir.path() + "/";
    EXPECT_EQ(door.error_output(), "tarvelin: " + shown + ": Permission denied (exit 5)\n");
  }
}

// inetd hands the caller's socket over as standard input, output and error: a failure must not
// send our diagnostics to the caller, who gets nothing at all from an end before the session.
TEST(DiagnosticsTest, StandardErrorThatIsTheCallersLineIsNeverWritten) {
  NodeDir node(TestNode());
  unlink(node.dir.Join("drop/DORINFO1.DEF").c_str());
  DoorOptions o = node.Options();
  o.line = CallerLine::kSocketStdio;
  DoorProcess door(o);
  EXPECT_EQ(door.Wait(), 5);
  door.ReadToEnd(200);
  EXPECT_EQ(door.received(), "");

  // A session that ends on SIGTERM: the caller has the session's bytes and nothing after them.
  NodeDir running(TestNode());
  o = running.Options();
  o.line = CallerLine::kSocketStdio;
  DoorProcess door2(o);
  ASSERT_TRUE(door2.WaitFor(kPromptEnd));
  const std::size_t before = door2.received().size();
  door2.Signal(SIGTERM);
  EXPECT_EQ(door2.Wait(), 1);
  door2.ReadToEnd(200);
  EXPECT_EQ(door2.received().size(), before) << door2.received().substr(before);
}

// A DORINFO port line that is not exactly COM0..COM4 keeps the session local. Under a BBS the
// local console has no keyboard (headless, or standard output to a file), so nobody could ever
// type: the door ends at once with exit code 0, says why, and leaves the drop files as they
// were.
TEST(DiagnosticsTest, ALocalSessionWithoutALocalKeyboardEndsAtOnce) {
  struct PortCase {
    std::string port_line;
    std::string console;  // TARVELIN_CONSOLE; empty: standard output is a file
  };
  const PortCase cases[] = {{"COM1 ", "none"}, {"com1", ""}, {"COM0", "none"}};
  for (const PortCase& c : cases) {
    NodeDir node(TestNode());
    node.dir.Write("drop/DORINFO1.DEF", Dorinfo(c.port_line));
    DoorOptions o = node.Options();
    if (!c.console.empty()) o.env["TARVELIN_CONSOLE"] = c.console;
    DoorProcess door(o);
    EXPECT_EQ(door.Wait(5000), 0) << c.port_line;
    EXPECT_EQ(door.error_output(),
              "tarvelin: local session (port line \"" + c.port_line + "\" in " + node.dir.path() +
                  "/drop/DORINFO1.DEF) and no local keyboard: nobody can type (exit 0)\n")
        << c.port_line;
    EXPECT_EQ(door.received(), "");
    EXPECT_EQ(node.dir.Read("drop/EXITINFO.BBS"), ExitInfo644()) << c.port_line;
  }
}

// TARVELIN_LINE set but empty counts as unset for the choice of line, so TARVELIN_COM1=stdio
// puts the caller on standard input and output; the local console must then know that too and
// stay off standard output, or the caller would get every line twice.
TEST(DiagnosticsTest, AnEmptyLineSettingLeavesTheConsoleOffTheCallersLine) {
  NodeDir node(TestNode());
  DoorOptions o = node.Options();
  o.line = CallerLine::kPtyStdio;
  o.set_line_env = false;
  o.env["TARVELIN_LINE"] = "";
  o.env["TARVELIN_COM1"] = "stdio";
  DoorProcess door(o);
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  EXPECT_EQ(door.Quit(), 0);
  CallerStream cs(true);
  Opening(cs);
  SearchPrompt(cs, "Q");
  Closing(cs);
  EXPECT_EQ(door.received(), cs.str());
}

}  // namespace
}  // namespace tarvelin::testing
