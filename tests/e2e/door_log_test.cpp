// The door log on the real binary: two doors on two nodes writing one TARVELIN_LOG at once,
// the visitor check with the record before and after, and a log that cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/door_process.h"
#include "e2e/drop_files.h"
#include "nodelist/nodelist.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {
namespace {

using nodelist::NodelistEntry;

// Systems 1:900/1 to 1:900/count; the names of every third (3, 6, 9, ...) hold "QUIET", the
// others "HARBOR".
std::string Nodelist(int count = 12) {
  std::vector<NodelistEntry> list;
  for (int i = 1; i <= count; ++i) {
    NodelistEntry e;
    e.zone = 1;
    e.net = 900;
    e.node = static_cast<std::int16_t>(i);
    e.name = (i % 3 ? "Harbor BBS " : "Quiet Node ") + std::to_string(i);
    e.city = "Dallas, TX";
    e.phone = "1-555-" + std::to_string(1000 + i);
    e.baud = 9600;
    list.push_back(e);
  }
  return nodelist::EncodeNodelist(list);
}

// A 476-byte EXITINFO.BBS: security 20, flags A -XX--X-- and B X-------, the rest zero.
std::string CallerRecord() {
  std::string b(476, '\0');
  b[361] = 0x26;
  b[362] = 0x01;
  b[373] = 20;
  b[389] = 24;  // screen lines
  return b;
}

// A node directory of its own: TARVELIN.CFG naming its drop directory and node character.
struct Node {
  explicit Node(char node_char, std::string first = "JOHN", int systems = 12) {
    dir.MakeDir("drop");
    dir.Write("TARVELIN.CFG", Cfg(dir.Join("drop/"), "", node_char));
    dir.Write("QNL_DAT.BBS", Nodelist(systems));
    dir.Write(std::string("drop/DORINFO") + node_char + ".DEF",
              Dorinfo("COM1", first, "SMITH", "DALLAS, TX", /*graphics=*/"0"));
    dir.Write("drop/EXITINFO.BBS", CallerRecord());
  }
  DoorOptions Options(const std::string& log, std::vector<std::string> args = {}) const {
    DoorOptions o;
    o.directory = dir.path();
    o.args = std::move(args);
    o.env["TARVELIN_LOG"] = log;
    return o;
  }
  TempDir dir;
};

constexpr std::string_view kSearchPrompt = "for Help) ";
constexpr std::string_view kMenu = "]uit : ";

// The log's lines, each split into node, pid and event; false when a line is not whole.
struct LogLine {
  char node;
  long pid;
  std::string event;
};
bool ParseLog(const std::string& text, std::vector<LogLine>* lines) {
  static const std::regex line_form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (.) pid (\d+): (.*))");
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, line_form)) {
      ADD_FAILURE() << "not a whole log line: " << line;
      return false;
    }
    lines->push_back({m[1].str()[0], std::stol(m[2]), m[3]});
  }
  return !text.empty() && text.back() == '\n';
}

// Two callers on two nodes search at the same time, 40 searches each; one quits, the other
// hangs up. Every line of both arrives whole, in each door's own order.
TEST(DoorLogRunTest, TwoDoorsWriteOneLogAtOnce) {
  constexpr int kSearches = 40;
  TempDir logs;
  const std::string log = logs.Join("tarvelin.log");
  Node node1('1', "JOHN"), node2('2', "MARY");
  DoorProcess door1(node1.Options(log));
  DoorProcess door2(node2.Options(log));
  // Both doors are up before either caller types, so their searches overlap.
  ASSERT_TRUE(door1.WaitFor("Enter a search string"));
  ASSERT_TRUE(door2.WaitFor("Enter a search string"));

  auto play = [](DoorProcess* door, bool hang_up) {
    for (int i = 0; i < kSearches; ++i) {
      if (!door->WaitFor(kSearchPrompt)) return false;
      door->Send("quiet\r");
      if (!door->WaitFor(kMenu)) return false;
      door->Send("a");
    }
    if (!door->WaitFor(kSearchPrompt)) return false;
    if (hang_up) {
      door->HangUp();
    } else {
      door->Send("q\r");
    }
    return true;
  };
  bool played1 = false, played2 = false;
  std::thread caller1([&] { played1 = play(&door1, false); });
  std::thread caller2([&] { played2 = play(&door2, true); });
  caller1.join();
  caller2.join();
  ASSERT_TRUE(played1 && played2);
  EXPECT_EQ(door1.Wait(), 0);
  EXPECT_EQ(door2.Wait(), 1);

  std::vector<LogLine> lines;
  ASSERT_TRUE(ParseLog(logs.Read("tarvelin.log"), &lines));
  std::map<long, std::vector<std::string>> events_of;
  for (const LogLine& l : lines) {
    EXPECT_EQ(l.node, l.pid == door1.pid() ? '1' : '2');
    events_of[l.pid].push_back(l.event);
  }
  auto expected = [](const std::string& caller, const std::string& end) {
    std::vector<std::string> e = {"start: search mode, caller \"" + caller +
                                  " SMITH\", port COM1 (\"2400 BAUD,N,8,1\")"};
    for (int i = 0; i < kSearches; ++i) e.push_back("search: name \"QUIET\", 4 hits");
    e.push_back(end);
    return e;
  };
  ASSERT_EQ(events_of.size(), 2u);
  EXPECT_EQ(events_of[door1.pid()], expected("JOHN", "end: exit 0, normal end"));
  EXPECT_EQ(events_of[door2.pid()],
            expected("MARY", "end: exit 1, carrier lost: the caller hung up"));
}

std::vector<std::string> Events(const std::string& log) {
  std::vector<LogLine> lines;
  EXPECT_TRUE(ParseLog(log, &lines));
  std::vector<std::string> events;
  for (const LogLine& l : lines) events.push_back(l.event);
  return events;
}

// A listing the caller stops at "More" and one the caller hangs up in: the hits until then,
// and how each search ended.
TEST(DoorLogRunTest, SearchesStoppedByTheCallerOrCutShortByAHangUp) {
  TempDir logs;
  Node node('1', "JOHN", 60);  // 40 systems named HARBOR: "More" after 19
  DoorProcess door(node.Options(logs.Join("door.log")));
  for (int search = 0; search < 2; ++search) {
    ASSERT_TRUE(door.WaitFor(kSearchPrompt));
    door.Send("harbor\r");
    ASSERT_TRUE(door.WaitFor(kMenu));
    door.Send("a");
    ASSERT_TRUE(door.WaitFor("More [Y/n]"));
    if (search == 0) door.Send("n");
  }
  door.HangUp();
  EXPECT_EQ(door.Wait(), 1);
  EXPECT_EQ(Events(logs.Read("door.log")),
            (std::vector<std::string>{
                "start: search mode, caller \"JOHN SMITH\", port COM1 (\"2400 BAUD,N,8,1\")",
                "search: name \"HARBOR\", 19 hits, stopped by the caller",
                "search: name \"HARBOR\", 19 hits, cut short",
                "end: exit 1, carrier lost: the caller hung up"}));
}

// Every end that standard error reports gets the same reason in the log's end line.
TEST(DoorLogRunTest, TheEndLineGivesTheReasonStandardErrorGives) {
  enum class How { kNoConfig, kNoDropFile, kSighup };
  for (const How how : {How::kNoConfig, How::kNoDropFile, How::kSighup}) {
    TempDir logs;
    Node node('1');
    if (how == How::kNoConfig) ::unlink(node.dir.Join("TARVELIN.CFG").c_str());
    if (how == How::kNoDropFile) ::unlink(node.dir.Join("drop/DORINFO1.DEF").c_str());
    DoorOptions o = node.Options(logs.Join("door.log"));
    DoorProcess door(o);
    if (how == How::kSighup) {
      ASSERT_TRUE(door.WaitFor(kSearchPrompt));
      door.Signal(SIGHUP);
    }
    if (how == How::kNoConfig) {
      // The caller reads the start-up failure's line and presses a key.
      ASSERT_TRUE(door.WaitFor("the sysop has been told.\r\n"));
      door.Send(" ");
    }
    const int code = door.Wait();
    const std::string error = door.error_output();
    const std::string suffix = " (exit " + std::to_string(code) + ")\n";
    ASSERT_EQ(error.rfind("tarvelin: ", 0), 0u) << error;
    ASSERT_TRUE(error.ends_with(suffix)) << error;
    const std::string reason = error.substr(10, error.size() - 10 - suffix.size());
    const std::vector<std::string> events = Events(logs.Read("door.log"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "end: exit " + std::to_string(code) + ", " + reason);
  }
}

// A visitor is never demoted: a caller's level above the configured 50 is kept, and the line
// names both levels.
TEST(DoorLogRunTest, VisitorCheckLogsTheRecordBeforeAndAfter) {
  const struct {
    const char* address;
    char caller_level;
    const char* visitor_line;
  } cases[] = {
      {"1:900/6", 20,
       "visitor: \"1:900/6\" found; security 20 -> 50 (configured 50), flags A-D -XX--X-- "
       "X------- -------- -------- -> XXX----- X------- -------- --------"},
      {"1:900/6", 100,
       "visitor: \"1:900/6\" found; security 100 (configured 50), flags A-D -XX--X-- X------- "
       "-------- -------- -> XXX----- X------- -------- --------"},
      {"1:900/99", 20,
       "visitor: \"1:900/99\" not found; security 20, flags A-D -XX--X-- X------- -------- "
       "-------- (unchanged)"},
  };
  for (const auto& c : cases) {
    TempDir logs;
    Node node('1');
    std::string record = CallerRecord();
    record[373] = c.caller_level;
    node.dir.Write("drop/EXITINFO.BBS", record);
    DoorProcess door(node.Options(logs.Join("door.log"), {"/V", c.address}));
    ASSERT_TRUE(door.WaitFor("Press a key to continue")) << c.address;
    door.Send("\r");
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(
        Events(logs.Read("door.log")),
        (std::vector<std::string>{"start: visitor mode, caller \"JOHN SMITH\", port COM1 (\"2400 "
                                  "BAUD,N,8,1\")",
                                  c.visitor_line, "end: exit 0, normal end"}));
    const int raised = std::string_view(c.address) == "1:900/6" ? 50 : 20;
    EXPECT_EQ(node.dir.Read("drop/EXITINFO.BBS")[373], std::max<int>(c.caller_level, raised));
  }
}

// A log that cannot be written (a directory, a missing directory) changes nothing for the
// caller; without the variable no file appears anywhere in the node.
TEST(DoorLogRunTest, ASessionRunsTheSameWhateverTheLog) {
  std::string reference;
  for (const char* log : {"none", "dir", "missing", "file"}) {
    Node node('1');
    node.dir.MakeDir("logdir");
    DoorOptions o = node.Options("");
    if (std::string(log) == "none") o.env.erase("TARVELIN_LOG");
    if (std::string(log) == "dir") o.env["TARVELIN_LOG"] = node.dir.Join("logdir");
    if (std::string(log) == "missing") o.env["TARVELIN_LOG"] = node.dir.Join("no/such/door.log");
    if (std::string(log) == "file") o.env["TARVELIN_LOG"] = node.dir.Join("logdir/door.log");
    DoorProcess door(o);
    ASSERT_TRUE(door.WaitFor(kSearchPrompt)) << log;
    door.Send("quiet\r");
    ASSERT_TRUE(door.WaitFor(kMenu)) << log;
    door.Send("a");
    ASSERT_TRUE(door.WaitFor(kSearchPrompt)) << log;
    EXPECT_EQ(door.Quit(), 0) << log;
    if (reference.empty()) reference = door.received();
    EXPECT_EQ(door.received(), reference) << log;
    EXPECT_EQ(node.dir.Names(),
              (std::vector<std::string>{"QNL_DAT.BBS", "TARVELIN.CFG", "drop", "logdir"}))
        << log;
    EXPECT_EQ(node.dir.Read("logdir/door.log") == "<missing>", std::string(log) != "file") << log;
  }
}

// A log already past the file size limit ("ulimit -f"): every line the door would add fails
// with EFBIG. The door is not killed by SIGXFSZ; the session runs as without a log, the log stays
// as it was, and the BBS gets its 644-byte EXITINFO.BBS back in its own layout.
TEST(DoorLogRunTest, ALogPastTheFileSizeLimitChangesNothingForTheSession) {
  constexpr long long kLimit = 32 * 1024;
  TempDir logs;
  const std::string full_log(2 * kLimit, 'x');
  logs.Write("door.log", full_log);
  Node node('1');
  const std::string exitinfo = ExitInfo644();
  node.dir.Write("drop/EXITINFO.BBS", exitinfo);
  DoorOptions o = node.Options(logs.Join("door.log"));
  o.file_size_limit = kLimit;
  DoorProcess door(o);
  ASSERT_TRUE(door.WaitFor(kSearchPrompt));
  door.Send("quiet\r");
  ASSERT_TRUE(door.WaitFor(kMenu));
  door.Send("a");
  ASSERT_TRUE(door.WaitFor(kSearchPrompt));
  EXPECT_EQ(door.Quit(), 0);
  EXPECT_EQ(node.dir.Read("drop/EXITINFO.BBS"), ExitInfo644AfterSession(exitinfo, exitinfo));
  EXPECT_EQ(logs.Read("door.log"), full_log);
}

}  // namespace
}  // namespace tarvelin::testing
