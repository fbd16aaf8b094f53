// tarvelin --check on the real binary: one node directory per mistake a sysop makes, and the
// line the check prints for it; the last line and the exit code say whether a caller's session
// would start.
#include "app/check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "e2e/door_process.h"
#include "nodelist/compile_note.h"
#include "nodelist/nodelist.h"
#include "support/small_fs.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {
namespace {

constexpr const char* kStarts = "a caller's session would start";

// A node that a session would start in: TARVELIN.CFG naming drop/ and the node directory's
// nodelist of three systems, and a caller's DORINFO1.DEF and EXITINFO.BBS in drop/.
struct CheckNode {
  CheckNode() {
    dir.MakeDir("drop");
    cfg_drop = dir.Join("drop/");
    WriteCfg();
    std::vector<nodelist::NodelistEntry> list;
    for (std::int16_t i = 1; i <= 3; ++i)
      list.push_back({0, 1, 900, i, "BBS " + std::to_string(i), "Dallas", "1-555", 9600, 0});
    dir.Write("QNL_DAT.BBS", nodelist::EncodeNodelist(list));
    dir.Write("drop/DORINFO1.DEF", Dorinfo("COM1"));
    dir.Write("drop/EXITINFO.BBS", std::string(476, '\0'));
  }
  void WriteCfg() {
    std::string cfg = Cfg(cfg_drop, cfg_nodelist, '1', "Joe Sysop", 'N', security);
    // Line 4 as given (it may be empty): the text between the third and the fourth line end.
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) at = cfg.find("\r\n", at) + 2;
    cfg.replace(at, 1, line4);
    dir.Write("TARVELIN.CFG", cfg);
  }
  // Runs the check; its output and exit code.
  std::string Run(int* code, std::map<std::string, std::string> env = {}) {
    DoorOptions o;
    o.directory = dir.path();
    o.args = {"--check"};
    o.line = CallerLine::kNone;
    o.env = std::move(env);
    DoorProcess door(o);
    *code = door.Wait();
    return door.console_output();
  }
  // Sets the file's time of last change seconds back.
  void Age(const std::string& name, int seconds) {
    timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    utimes(dir.Join(name).c_str(), times);
  }
  TempDir dir;
  std::string cfg_drop, cfg_nodelist, security = "50", line4 = "1";
};

// The account the tests run as, as the check names it.
std::string Account() {
  const passwd* account = getpwuid(geteuid());
  return account ? std::string(account->pw_name) : "uid " + std::to_string(geteuid());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(CheckTest, EachMistakeHasItsLine) {
  const struct {
    const char* name;
    std::function<void(CheckNode&)> make;
    std::function<std::string(const CheckNode&)> line;  // printed as it is
    bool starts;
  } cases[] = {
      {"all well", [](CheckNode&) {},
       [](const CheckNode& n) {
         return "ok: the nodelist " + n.dir.Join("QNL_DAT.BBS") + ": 3 systems, readable";
       },
       true},
      {"no TARVELIN.CFG", [](CheckNode& n) { unlink(n.dir.Join("TARVELIN.CFG").c_str()); },
       [](const CheckNode& n) {
         return "problem: TARVELIN.CFG: not found in " + n.dir.path() +
                "/: No such file or directory; run the door (and this check) in the node's "
                "directory";
       },
       false},
      {"drop-file directory missing",
       [](CheckNode& n) {
         n.cfg_drop = n.dir.Join("nodrop/");
         n.WriteCfg();
       },
       [](const CheckNode& n) {
         return "problem: TARVELIN.CFG line 2, the drop-file directory \"" + n.dir.Join("nodrop/") +
                "\": " + n.dir.Join("nodrop/") + ": No such file or directory";
       },
       false},
      {"drop-file directory without its separator",
       [](CheckNode& n) {
         n.cfg_drop = n.dir.Join("drop");
         n.WriteCfg();
       },
       [](const CheckNode& n) {
         return "note: TARVELIN.CFG line 2, the drop-file directory \"" + n.dir.Join("drop") +
                "\": no final separator: visitor mode looks for " + n.dir.Join("drop") +
                "EXITINFO.BBS; write it as " + n.dir.Join("drop") + "/";
       },
       true},
      {"nodelist directory without its separator",
       [](CheckNode& n) {
         n.dir.MakeDir("nl");
         n.cfg_nodelist = "nl";
         n.WriteCfg();
       },
       [](const CheckNode&) {
         return std::string(
             "problem: TARVELIN.CFG line 3, the nodelist's directory \"nl\": no final separator: "
             "the door opens nlQNL_DAT.BBS; write it as nl/");
       },
       false},
      {"text nodelist",
       [](CheckNode& n) { n.dir.Write("QNL_DAT.BBS", ";A FidoNet Nodelist for Friday\r\n"); },
       [](const CheckNode& n) {
         return "problem: the nodelist " + n.dir.Join("QNL_DAT.BBS") +
                ": QNL_DAT.BBS is a text nodelist: compile it with tarvelin-nlc";
       },
       false},
      {"archive",
       [](CheckNode& n) { n.dir.Write("QNL_DAT.BBS", std::string("PK\x03\x04\x14\0\0\0", 8)); },
       [](const CheckNode& n) {
         return "problem: the nodelist " + n.dir.Join("QNL_DAT.BBS") +
                ": QNL_DAT.BBS is a ZIP archive: compile the nodelist in it with tarvelin-nlc";
       },
       false},
      {"cut short",
       [](CheckNode& n) { n.dir.Write("QNL_DAT.BBS", n.dir.Read("QNL_DAT.BBS").substr(0, 300)); },
       [](const CheckNode& n) {
         return "problem: the nodelist " + n.dir.Join("QNL_DAT.BBS") +
                ": 300 bytes, no multiple of 125: not a compiled nodelist, or one cut short; "
                "compile it again with tarvelin-nlc";
       },
       false},
      {"empty nodelist", [](CheckNode& n) { n.dir.Write("QNL_DAT.BBS", ""); },
       [](const CheckNode& n) {
         return "problem: the nodelist " + n.dir.Join("QNL_DAT.BBS") +
                ": empty, it holds no systems; compile it with tarvelin-nlc";
       },
       false},
      {"no nodelist", [](CheckNode& n) { unlink(n.dir.Join("QNL_DAT.BBS").c_str()); },
       [](const CheckNode& n) {
         return "problem: the nodelist " + n.dir.Join("QNL_DAT.BBS") +
                ": cannot be opened for reading by " + Account() +
                ": No such file or directory; compile one with tarvelin-nlc -o " + n.dir.path() +
                "/ NODELIST.nnn";
       },
       false},
      {"stale DORINFO beside a fresh DOOR32.SYS",
       [](CheckNode& n) {
         n.dir.Write("drop/DOOR32.SYS",
                     "2\r\n-1\r\n115200\r\nBBS\r\n0\r\nA\r\nA\r\n10\r\n30\r\n1\r\n1\r\n");
         n.Age("drop/DORINFO1.DEF", 7200);
       },
       [](const CheckNode& n) {
         return "note: drop file " + n.dir.Join("drop/DORINFO1.DEF") +
                ", written 2 h ago: stale (written more than 5 s before another), not used";
       },
       true},
      {"an earlier caller's EXITINFO.BBS beside a fresh DORINFO1.DEF",
       [](CheckNode& n) { n.Age("drop/EXITINFO.BBS", 7200); },
       [](const CheckNode& n) {
         return "note: EXITINFO.BBS " + n.dir.Join("drop/EXITINFO.BBS") +
                ", written 2 h ago: stale (written more than 5 s before the drop files), an "
                "earlier caller's, not used: a search makes the caller's record in memory, "
                "visitor mode stops";
       },
       true},
      {"the one a session would use",
       [](CheckNode& n) {
         n.dir.Write("drop/DOOR32.SYS",
                     "2\r\n-1\r\n115200\r\nBBS\r\n0\r\nA\r\nA\r\n10\r\n30\r\n1\r\n1\r\n");
         n.Age("drop/DORINFO1.DEF", 7200);
       },
       [](const CheckNode& n) {
         return "ok: drop file " + n.dir.Join("drop/DOOR32.SYS") +
                ", written 0 s ago: a session would use it";
       },
       true},
      {"visitor level not a number",
       [](CheckNode& n) {
         n.security = "x";
         n.WriteCfg();
       },
       [](const CheckNode&) {
         return std::string(
             "note: TARVELIN.CFG line 8, the visitor security level \"x\": not a number from 0 "
             "to 99: visitor mode would stop (a search is not affected)");
       },
       true},
      {"a display file that is a directory", [](CheckNode& n) { n.dir.MakeDir("Help.TXT"); },
       [](const CheckNode& n) {
         return "problem: Help.TXT " + n.dir.Join("Help.TXT") +
                ": cannot be read: not a regular file";
       },
       false},
      {"compile note",
       [](CheckNode& n) {
         nodelist::CompileNote note;
         note.compiled = time(nullptr) - 3 * 86400;
         nodelist::CompiledList list;
         list.year = 2026;
         list.day = 1;
         list.stated_crc = 12345;
         list.check = "ok";
         list.systems = 3;
         list.name = "NODELIST.Z01:NODELIST.001";
         note.lists.push_back(list);
         n.dir.Write("QNL_DAT.SRC", nodelist::FormatCompileNote(note));
       },
       [](const CheckNode&) {
         return std::string("ok: the nodelist was compiled 3 days ago, from 1 list");
       },
       true},
      {"the newest list left out by the compiler",
       [](CheckNode& n) {
         nodelist::CompileNote note;
         note.compiled = time(nullptr);
         nodelist::CompiledList list;
         list.check = "none";
         list.systems = 3;
         list.name = "/in/NODELIST.346";
         note.lists.push_back(list);
         note.skipped.push_back({true, "/in/NODELIST.Z60"});
         n.dir.Write("QNL_DAT.SRC", nodelist::FormatCompileNote(note));
       },
       [](const CheckNode&) {
         return std::string(
             "note: the compiler left out /in/NODELIST.Z60, which may be the newest list of its "
             "network, as it could not be read: callers search older lists; make it readable "
             "and compile again");
       },
       true},
      {"no compile note", [](CheckNode&) {},
       [](const CheckNode& n) {
         return "note: no compile note beside the nodelist (cannot read " +
                n.dir.Join("QNL_DAT.SRC") +
                ": No such file or directory): which lists it holds is not known";
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckNode node;
    c.make(node);
    int code = -1;
    const std::string out = node.Run(&code);
    const std::vector<std::string> lines = Lines(out);
    ASSERT_FALSE(lines.empty());
    const std::string wanted = c.line(node);
    EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end())
        << "wanted: " << wanted << "\ngot:\n"
        << out;
    EXPECT_EQ(code, c.starts ? 0 : 1) << out;
    if (c.starts) {
      EXPECT_EQ(lines.back(), kStarts);
    } else {
      EXPECT_TRUE(lines.back().starts_with("a caller's session would not start: ")) << out;
    }
    // Nothing is written in the node by the check.
    EXPECT_FALSE(node.dir.Exists("drop/.tarvelin.lock"));
  }
}

// A door on the node holds its lock; a log that cannot be written; the directory given.
// TARVELIN_DROP in place of line 2: the check names it as the drop-file directory's source, and
// one too long for the door (which ends with 3) is a problem, not a session that would start.
TEST(CheckTest, TheDropDirectoryOfTarvelinDropIsNamedAsSuch) {
  CheckNode node;
  node.dir.MakeDir("node7");
  node.dir.Write("node7/DORINFO1.DEF", Dorinfo("COM1"));
  node.cfg_drop = node.dir.Join("nodrop/");  // line 2 wrong: TARVELIN_DROP stands for it
  node.WriteCfg();
  int code = -1;
  std::string out = node.Run(&code, {{"TARVELIN_DROP", node.dir.Join("node7/")}});
  std::vector<std::string> lines = Lines(out);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "ok: TARVELIN_DROP (in place of TARVELIN.CFG line 2), the drop-file "
                      "directory: " +
                          node.dir.Join("node7/")),
            lines.end())
      << out;
  EXPECT_EQ(code, 0) << out;

  const std::string too_long = "/" + std::string(200, 'd') + "/";
  out = node.Run(&code, {{"TARVELIN_DROP", too_long}});
  lines = Lines(out);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "problem: TARVELIN_DROP (in place of TARVELIN.CFG line 2), the drop-file "
                      "directory: longer than 128 characters: the door ends with 3; name it by "
                      "a shorter path"),
            lines.end())
      << out;
  EXPECT_EQ(code, 1) << out;
}

TEST(CheckTest, LockLogAndDirectory) {
  CheckNode node;
  node.dir.Write("drop/.tarvelin.lock", "");
  const int fd = open(node.dir.Join("drop/.tarvelin.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  DoorOptions o;
  o.directory = "/";
  o.args = {"--check", node.dir.path()};
  o.line = CallerLine::kNone;
  o.env["TARVELIN_LOG"] = "/nonexistent/tarvelin.log";
  DoorProcess door(o);
  EXPECT_EQ(door.Wait(), 0);
  close(fd);
  const std::vector<std::string> lines = Lines(door.console_output());
  ASSERT_FALSE(lines.empty());
  for (const std::string& wanted :
       {"note: the node is in use now: another door is running on this node: " +
            node.dir.Join("drop/.tarvelin.lock") +
            " is locked; a caller who starts the door on this node before that door ends is "
            "refused (exit 5)",
        std::string("note: the log /nonexistent/tarvelin.log: cannot be created in /nonexistent/: "
                    "No such file or directory (a session runs, but logs nothing)"),
        std::string(kStarts)}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end())
        << "wanted: " << wanted << "\ngot:\n"
        << door.console_output();
  }
  EXPECT_TRUE(lines[0].starts_with("ok: the node directory " + node.dir.path() + "/, checked as "))
      << lines[0];
}

// EXITINFO.BBS a link, of another account than root, to a record beside it.
void LinkOfAnotherAccount(CheckNode& n) {
  n.dir.Write("drop/record.bbs", std::string(476, '\0'));
  unlink(n.dir.Join("drop/EXITINFO.BBS").c_str());
  ASSERT_EQ(symlink("record.bbs", n.dir.Join("drop/EXITINFO.BBS").c_str()), 0);
  ASSERT_EQ(lchown(n.dir.Join("drop/EXITINFO.BBS").c_str(), 4321, 4321), 0);
}

// Where the door ends at once, the check says so, with the door's own code and reason: it reads
// the node through the session start's own functions. Each case is run both ways.
TEST(CheckTest, TheCheckEndsWhereTheDoorEnds) {
  const struct {
    const char* name;
    std::function<void(CheckNode&)> make;
    int code;
    bool needs_root = false;  // to give a link to another account
  } cases[] = {
      {"EXITINFO.BBS a link of another account", LinkOfAnotherAccount, 5, true},
      {"EXITINFO.BBS a link of another account, no drop file yet",
       [](CheckNode& n) {
         unlink(n.dir.Join("drop/DORINFO1.DEF").c_str());
         LinkOfAnotherAccount(n);
       },
       5, true},
      {"EXITINFO.BBS read-only (for root too)",
       [](CheckNode& n) { ASSERT_EQ(chmod(n.dir.Join("drop/EXITINFO.BBS").c_str(), 0444), 0); }, 5},
      {"EXITINFO.BBS of 100 bytes",
       [](CheckNode& n) { n.dir.Write("drop/EXITINFO.BBS", std::string(100, '\0')); }, 100},
      {"EXITINFO.BBS a FIFO",
       [](CheckNode& n) {
         unlink(n.dir.Join("drop/EXITINFO.BBS").c_str());
         ASSERT_EQ(mkfifo(n.dir.Join("drop/EXITINFO.BBS").c_str(), 0644), 0);
       },
       2},
      {"DOOR32.SYS a link to /dev/zero",
       [](CheckNode& n) {
         unlink(n.dir.Join("drop/DORINFO1.DEF").c_str());
         ASSERT_EQ(symlink("/dev/zero", n.dir.Join("drop/DOOR32.SYS").c_str()), 0);
       },
       2},
      {"node character ? beside DORINFO1.DEF",
       [](CheckNode& n) {
         n.line4 = "?";
         n.WriteCfg();
       },
       5},
      {"line 4 empty beside DORINFO1.DEF",
       [](CheckNode& n) {
         n.line4 = "";
         n.WriteCfg();
       },
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && geteuid() != 0) continue;  // only root can give a link to another account
    CheckNode node;
    c.make(node);
    int check_code = -1;
    const std::string out = node.Run(&check_code);
    DoorOptions o;
    o.directory = node.dir.path();
    DoorProcess door(o);
    EXPECT_EQ(door.Wait(), c.code) << door.error_output();
    // The door's line on standard error: "tarvelin: REASON (exit N)".
    const std::string error = door.error_output();
    const std::string tail = " (exit " + std::to_string(c.code) + ")\n";
    ASSERT_TRUE(error.starts_with("tarvelin: ") && error.ends_with(tail)) << error;
    const std::string reason = error.substr(10, error.size() - 10 - tail.size());
    const std::string wanted =
        "problem: a session would end at once with exit " + std::to_string(c.code) + ": " + reason;
    // The same words, where the check may add what it sees beside them.
    const std::vector<std::string> lines = Lines(out);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.starts_with(wanted); }))
        << "wanted: " << wanted << "\ngot:\n"
        << out;
    EXPECT_EQ(check_code, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "a caller's session would not start: 1 problem above") << out;
  }
}

// A log link that another account planted: the door does not write through it, and the check
// says the session logs nothing, by the door's own rule.
TEST(CheckTest, APlantedLogLinkIsNotTakenForAWritableLog) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another account";
  CheckNode node;
  node.dir.Write("victim", "kept\n");
  const std::string link = node.dir.Join("door.log");
  ASSERT_EQ(symlink(node.dir.Join("victim").c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), 4321, 4321), 0);
  int code = -1;
  const std::string out = node.Run(&code, {{"TARVELIN_LOG", link}});
  const std::vector<std::string> lines = Lines(out);
  const std::string wanted = "note: the log " + link + ": cannot be written by " + Account() +
                             ": a symbolic link of another account (or a loop of links): not "
                             "followed (a session runs, but logs nothing)";
  EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end())
      << "wanted: " << wanted << "\ngot:\n"
      << out;
  EXPECT_EQ(node.dir.Read("victim"), "kept\n");
}

// Control bytes in the node directory's name and in line 2 reach the sysop's terminal as \xNN,
// never as themselves: every byte the check prints but the line ends is printable.
TEST(CheckTest, ControlBytesInPathsAreShownEscaped) {
  CheckNode node;
  const std::string hostile = "n\x1b]0;owned\x07\x1b[2J";
  node.dir.MakeDir(hostile);
  node.dir.MakeDir(hostile + "/d\x1b[31m");
  node.cfg_drop = node.dir.Join(hostile + "/d\x1b[31m/");
  node.WriteCfg();
  node.dir.Write(hostile + "/d\x1b[31m/DORINFO1.DEF", Dorinfo("COM1"));
  DoorOptions o;
  o.directory = "/";
  o.args = {"--check", node.dir.path()};
  o.line = CallerLine::kNone;
  DoorProcess door(o);
  EXPECT_EQ(door.Wait(), 0);
  const std::string out = door.console_output();
  for (const char c : out) {
    const auto b = static_cast<unsigned char>(c);
    ASSERT_TRUE(c == '\n' || (b >= 32 && b != 127)) << "byte " << int(b) << " in:\n" << out;
  }
  const std::string shown_drop = node.dir.path() + "/n\\x1b]0;owned\\x07\\x1b[2J/d\\x1b[31m/";
  const std::vector<std::string> lines = Lines(out);
  const std::string wanted =
      "ok: drop file " + shown_drop + "DORINFO1.DEF, written 0 s ago: a session would use it";
  EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end())
      << "wanted: " << wanted << "\ngot:\n"
      << out;
}

// A drop file written in the second before the clock's second turned: its age is the difference
// of the two times, under a second, not the difference of their whole seconds.
TEST(CheckTest, AnAgeIsTheDifferenceBeforeItIsCutToSeconds) {
  CheckNode node;
  // Wait for a point early in a second, with most of the second to come, so the check runs
  // within it (past its first ticks, where a coarse clock may still give the second before).
  timespec now{};
  do clock_gettime(CLOCK_REALTIME, &now);
  while (now.tv_nsec < 100'000'000 || now.tv_nsec > 400'000'000);
  // Written 1 ms before this second began.
  const timespec times[2] = {{now.tv_sec - 1, 999'000'000}, {now.tv_sec - 1, 999'000'000}};
  ASSERT_EQ(utimensat(AT_FDCWD, node.dir.Join("drop/DORINFO1.DEF").c_str(), times, 0), 0);
  int code = -1;
  const std::string out = node.Run(&code);
  const std::vector<std::string> lines = Lines(out);
  const std::string wanted = "ok: drop file " + node.dir.Join("drop/DORINFO1.DEF") +
                             ", written 0 s ago: a session would use it";
  EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end())
      << "wanted: " << wanted << "\ngot:\n"
      << out;
}

// A drop file dated far past any clock (a tmpfs holds any 64-bit time): its age is said as a
// time to come, without overflow, and the session still uses it.
TEST(CheckTest, AFarFutureDropFileTimeIsSaidAsSuch) {
  const auto failure = InSmallFileSystem(1 << 20, [](const std::string& dir) {
    const std::string drop = dir + "/drop/";
    if (mkdir(drop.c_str(), 0755) != 0) return std::string("mkdir failed");
    auto write = [](const std::string& path, const std::string& text) {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const bool ok =
          fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    write(dir + "/TARVELIN.CFG", Cfg(drop));
    write(drop + "DOOR32.SYS", "2\r\n-1\r\n115200\r\nBBS\r\n0\r\nA\r\nA\r\n10\r\n30\r\n1\r\n1\r\n");
    const timespec times[2] = {{0, UTIME_OMIT}, {INT64_MAX / 2, 0}};
    if (utimensat(AT_FDCWD, (drop + "DOOR32.SYS").c_str(), times, 0) != 0)
      return std::string("cannot set the time");
    std::FILE* out = std::tmpfile();
    app::RunCheck({"--check", dir}, out);
    std::rewind(out);
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
    std::fclose(out);
    const std::string begin = "ok: drop file " + drop + "DOOR32.SYS, written ";
    const std::string end = " days in the future by this machine's clock: a session would use it";
    for (const std::string& line : Lines(text)) {
      if (!line.starts_with(begin) || !line.ends_with(end)) continue;
      const std::string days = line.substr(begin.size(), line.size() - begin.size() - end.size());
      if (days.size() >= 10 && days.find_first_not_of("0123456789") == std::string::npos)
        return std::string();
    }
    return "no line for the drop file dated ahead:\n" + text;
  });
  if (!failure) GTEST_SKIP() << "no tmpfs of its own can be mounted here";
  EXPECT_EQ(*failure, "");
}

// What the check says to do: an unreadable list names its owner, its mode, the account that must
// read it and the command that mends it; a mistyped line 3 is mended there, and nothing is to be
// compiled into the directory it names.
TEST(CheckTest, EachProblemSaysWhatMendsIt) {
  {
    CheckNode node;
    node.cfg_nodelist = node.dir.Join("nodlist/");
    node.WriteCfg();
    int code = -1;
    const std::string out = node.Run(&code);
    EXPECT_EQ(out.find("tarvelin-nlc -o"), std::string::npos) << out;
    const std::string wanted = "problem: the nodelist " + node.dir.Join("nodlist/QNL_DAT.BBS") +
                               ": cannot be opened for reading by " + Account() +
                               ": No such file or directory; mend TARVELIN.CFG line 3 first "
                               "(above)";
    const std::vector<std::string> lines = Lines(out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end())
        << "wanted: " << wanted << "\ngot:\n"
        << out;
  }
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a list another account cannot read";
  CheckNode node;
  DoorOptions o;
  if (const std::string why = RunAsFromCopy(&o, node.dir.path(), 65534, 65534); !why.empty())
    GTEST_SKIP() << why;
  ASSERT_EQ(chmod(node.dir.Join("QNL_DAT.BBS").c_str(), 0600), 0);
  ASSERT_EQ(chown(node.dir.Join("drop").c_str(), 65534, 65534), 0);
  o.directory = node.dir.path();
  o.args = {"--check"};
  o.line = CallerLine::kNone;
  DoorProcess door(o);
  EXPECT_EQ(door.Wait(), 1);
  const std::string path = node.dir.Join("QNL_DAT.BBS");
  const std::string nobody = getpwuid(65534) ? getpwuid(65534)->pw_name : "uid 65534";
  const std::string wanted =
      "problem: the nodelist " + path + ": cannot be opened for reading by " + nobody +
      ": Permission denied (owner root, mode 0600); the door's "
      "account, " +
      nobody + ", must read it: chmod a+r " + path + " (as its owner or root)";
  const std::vector<std::string> lines = Lines(door.console_output());
  EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end())
      << "wanted: " << wanted << "\ngot:\n"
      << door.console_output();
}

// A drop-file directory its own account may enter but not list (mode 0311): every drop file in
// it is hidden, as names are found whatever their case by listing. The door names the failure
// (exit 6 and the errno), not a busy node (5), and the check says the same.
TEST(CheckTest, ADropDirectoryThatCannotBeListedIsNamedByBoth) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door as another account";
  CheckNode node;
  DoorOptions o;
  if (const std::string why = RunAsFromCopy(&o, node.dir.path(), 65534, 65534); !why.empty())
    GTEST_SKIP() << why;
  ASSERT_EQ(chown(node.dir.Join("drop").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(node.dir.Join("drop").c_str(), 0311), 0);
  const std::string reason = "cannot list the drop-file directory " + node.dir.Join("drop/") +
                             ": Permission denied: no drop file can be looked for";
  o.directory = node.dir.path();
  DoorProcess door(o);
  EXPECT_EQ(door.Wait(), 6);
  EXPECT_EQ(door.error_output(), "tarvelin: " + reason + " (exit 6)\n");
  o.args = {"--check"};
  o.line = CallerLine::kNone;
  DoorProcess check(o);
  EXPECT_EQ(check.Wait(), 1);
  const std::vector<std::string> lines = Lines(check.console_output());
  const std::string wanted = "problem: a session would end at once with exit 6: " + reason;
  EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end())
      << "wanted: " << wanted << "\ngot:\n"
      << check.console_output();
}

}  // namespace
}  // namespace tarvelin::testing
