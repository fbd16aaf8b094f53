// The nodelist by FidoNet mail, end to end: two binkd mailers on loopback, an uplink and the
// BBS, each with its own configuration, inbound, outbound and port. The uplink has the week's
// list or nodediff in its outbound for the BBS; the BBS polls, receives it, and its exec line
// runs tarvelin-nodelist-feed, which compiles the door's nodelist. A door session then shows
// what the compile took. Skipped, in one line, where binkd is not installed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/door_process.h"
#include "e2e/node_dir.h"
#include "e2e/tcp_caller.h"
#include "platform/clock.h"
#include "support/caller_stream.h"
#include "support/dialogue_script.h"
#include "support/nlc_test_util.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {
namespace {

using nlc::testing::MakeNodediff;
using nlc::testing::MakeZip;
using nlc::testing::Week;
using nodelist::NodelistEntry;

const std::string kFeed = std::string(TARVELIN_SOURCE_DIR) + "/contrib/tarvelin-nodelist-feed";

std::string FindBinkd() {
  for (const char* p : {"/usr/sbin/binkd", "/usr/bin/binkd", "/usr/local/sbin/binkd"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// The names in a directory, sorted.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

pid_t Start(const std::vector<std::string>& argv, const std::string& output) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Waits for the process to end, killing it after the bound; its exit status, -1 when killed.
int Finish(pid_t pid, int timeout_ms) {
  const std::int64_t deadline = platform::MonotonicMs() + timeout_ms;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (platform::MonotonicMs() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(10000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The uplink 2:9/1 and the BBS 2:9/2, and the BBS's feed: its store, the door's nodelist
// directory and the log the feed writes.
class Mailers {
 public:
  Mailers() {
    // The feed, run by the BBS's binkd, compiles with the compiler of this build.
    setenv("TARVELIN_NLC", TARVELIN_NLC_PATH, 1);
    for (const char* d : {"up", "up/inb", "up/outb", "up/temp", "bbs", "bbs/inb", "bbs/outb",
                          "bbs/temp", "send", "feed", "nodelist"})
      root.MakeDir(d);
    // binkd's exec line splits at blanks: the feed from a copy in the test's directory, as the
    // checkout's path may hold blanks.
    const std::string feed = root.Join("tarvelin-nodelist-feed");
    std::filesystem::copy_file(kFeed, feed);
    const int up_port = FreeLoopbackPort(), bbs_port = FreeLoopbackPort();
    root.Write("up/binkd.cfg",
               Config("up", "2:9/1", up_port, bbs_port, "node 2:9/2@fidonet - pw\n"));
    root.Write(
        "bbs/binkd.cfg",
        Config("bbs", "2:9/2", bbs_port, up_port,
               "node 2:9/1@fidonet 127.0.0.1:" + std::to_string(up_port) + " pw\n" +
                   // The page's exec line: every list and nodediff, in any letter case.
                   "exec \"" + feed + " -s " + root.Join("feed") + " -o " + root.Join("nodelist/") +
                   " -l " + root.Join("feed.log") + " *F\" *nodelist.* *nodediff.*\n"));
    up_ = Start({binkd, "-s", root.Join("up/binkd.cfg")}, root.Join("up.out"));
    up_port_ = up_port;
  }
  ~Mailers() {
    if (up_ > 0) {
      kill(up_, SIGTERM);
      Finish(up_, 10000);
    }
  }

  bool UplinkListening() {
    const std::int64_t deadline = platform::MonotonicMs() + 20000;
    while (platform::MonotonicMs() < deadline) {
      if (TcpCaller(up_port_).connected()) return true;
      usleep(10000);
    }
    return false;
  }

  // Puts the files into the uplink's outbound for the BBS (a file-attach flow file, each file
  // sent and then deleted), has the BBS poll, and waits for that mailer to end: the feed has
  // run by then, as binkd runs its exec lines before it quits. binkd's exit status.
  int Deliver(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string flo;
    for (const auto& [name, data] : files) {
      root.Write("send/" + name, data);
      flo += "^" + root.Join("send/" + name) + "\n";
    }
    root.Write("up/outb/00090002.flo", flo);
    const pid_t bbs =
        Start({binkd, "-p", "-P", "2:9/1", root.Join("bbs/binkd.cfg")}, root.Join("bbs.out"));
    return Finish(bbs, 60000);
  }

  std::string Nodelist() const { return root.Read("nodelist/QNL_DAT.BBS"); }
  std::string Log() const { return root.Exists("feed.log") ? root.Read("feed.log") : ""; }
  std::vector<std::string> Inbound() const { return NamesIn(root.Join("bbs/inb")); }

  const std::string binkd = FindBinkd();
  TempDir root;

 private:
  std::string Config(const std::string& who, const std::string& address, int iport, int oport,
                     const std::string& more) const {
    const std::string d = root.Join(who);
    return "domain fidonet " + d +
           "/outb 2\n"
           "address " +
           address +
           "@fidonet\n"
           "sysname \"" +
           who +
           "\"\nsysop \"Test\"\nlocation \"Loopback\"\n"
           "nodeinfo 115200,TCP,BINKP\n"
           "bindaddr 127.0.0.1\n"
           "iport " +
           std::to_string(iport) + "\noport " + std::to_string(oport) +
           "\n"
           "inbound " +
           d + "/inb\ninbound-nonsecure " + d +
           "/inb\n"
           "temp-inbound " +
           d +
           "/temp\n"
           "log " +
           d +
           "/binkd.log\nloglevel 4\n"
           "pid-file " +
           d + "/binkd.pid\n" + more;
  }

  pid_t up_ = -1;
  int up_port_ = -1;
};

// Lucky Den, Pvt in net 901, is in every week's list; the nodediff to day 353 adds a second
// Lucky Den, 92/6 in Amber Falls, whose IBN flag becomes its phone (--internet).
const NodelistEntry kOldDen = {.kind = 5,
                               .zone = 9,
                               .net = 901,
                               .node = 22,
                               .name = "Lucky Den",
                               .city = "Birch Hollow",
                               .phone = "-Unpublished-",
                               .baud = 2400};
const NodelistEntry kNewDen = {.kind = 0,
                               .zone = 9,
                               .net = 92,
                               .node = 6,
                               .name = "Lucky Den",
                               .city = "Amber Falls",
                               .phone = "CROOKEDEXCHANGE.TAMARACK.EXAMPLE",
                               .baud = 300};

// What a caller sees of a Name search for LUCKY DEN: the search, the page of its systems.
void LuckyDenSearch(CallerStream& cs, const std::vector<NodelistEntry>& found) {
  SearchStart(cs, "LUCKY DEN", "Name");
  PageStart(cs);
  for (const auto& e : found) ResultLine(cs, e);
}

class NodelistFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (mail.binkd.empty())
      GTEST_SKIP() << "binkd is not installed (scripts/bootstrap installs it)";
    ASSERT_TRUE(mail.UplinkListening()) << mail.root.Read("up.out");
  }
  // The door on a node whose line 3 names the feed's nodelist directory.
  NodeDir Node() const { return NodeDir({.shared_nodelist = mail.root.Join("nodelist/")}); }

  Mailers mail;
};

// The week's list as an archive, then the next week's nodediff: each compiled as it arrives,
// nothing left in the inbound, the store holding one text list of the newest day. A caller in a
// session meanwhile keeps the list he had; the next caller finds the system the nodediff added.
TEST_F(NodelistFeedTest, AListThenADiffReachTheNextCaller) {
  ASSERT_EQ(mail.Deliver({{"NODELIST.Z46", MakeZip({{"NODELIST.346", Week(0)}})}}), 0)
      << mail.root.Read("bbs/binkd.log");
  EXPECT_NE(mail.Log().find("compiled day 1997-346 (150 systems), taking NODELIST.Z46"),
            std::string::npos)
      << mail.Log();
  EXPECT_EQ(mail.Inbound(), std::vector<std::string>());

  NodeDir node = Node();
  DoorProcess during(node.Options());
  ASSERT_TRUE(StartSearch(during, "lucky den", "a"));
  ASSERT_TRUE(during.WaitFor(kPromptEnd));

  ASSERT_EQ(mail.Deliver({{"NODEDIFF.353", MakeNodediff(Week(0), Week(1))}}), 0);
  EXPECT_NE(mail.Log().find("compiled day 1997-353 (152 systems), taking NODEDIFF.353"),
            std::string::npos)
      << mail.Log();
  EXPECT_EQ(mail.Inbound(), std::vector<std::string>());
  EXPECT_EQ(NamesIn(mail.root.Join("feed")),
            (std::vector<std::string>{".feed.lock", "NODELIST.353", "rejected"}));
  EXPECT_EQ(mail.root.Read("feed/NODELIST.353"), Week(1));

  // The caller who was searching meanwhile searches again: the list he had.
  during.Send("lucky den\r");
  ASSERT_TRUE(during.WaitFor(kMenuEnd));
  during.Send("a");
  ASSERT_TRUE(during.WaitFor(kPromptEnd));
  EXPECT_EQ(during.Quit(), 0);
  CallerStream before(true);
  Opening(before);
  LuckyDenSearch(before, {kOldDen});
  LuckyDenSearch(before, {kOldDen});
  SearchPrompt(before, "Q");
  Closing(before);
  EXPECT_EQ(during.received(), before.str());

  DoorProcess next(node.Options());
  ASSERT_TRUE(StartSearch(next, "lucky den", "a"));
  ASSERT_TRUE(next.WaitFor(kPromptEnd));
  EXPECT_EQ(next.Quit(), 0);
  CallerStream after(true);
  Opening(after);
  LuckyDenSearch(after, {kOldDen, kNewDen});
  SearchPrompt(after, "Q");
  Closing(after);
  EXPECT_EQ(next.received(), after.str());
}

// Two weeks' nodediffs in one delivery: compiled once, in order, to the newest day.
TEST_F(NodelistFeedTest, TwoDiffsInOneDeliveryCompileOnceInOrder) {
  ASSERT_EQ(mail.Deliver({{"NODELIST.346", Week(0)}}), 0);
  ASSERT_EQ(mail.Deliver({{"NODEDIFF.353", MakeNodediff(Week(0), Week(1))},
                          {"NODEDIFF.360", MakeNodediff(Week(1), Week(2))}}),
            0);
  const std::string log = mail.Log();
  EXPECT_NE(log.find("compiled day 1997-360 (152 systems), taking NODEDIFF.353 NODEDIFF.360"),
            std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_EQ(mail.root.Read("feed/NODELIST.360"), Week(2));
}

// What cannot make this week's list is refused: the door's nodelist stays byte for byte, the
// file is kept aside for the sysop, and the log says which and why.
TEST_F(NodelistFeedTest, WhatCannotBeCompiledKeepsTheOldList) {
  ASSERT_EQ(mail.Deliver({{"NODELIST.353", Week(1)}}), 0);
  const std::string compiled = mail.Nodelist();
  std::string wrong_crc = MakeNodediff(Week(1), Week(2));
  wrong_crc.replace(wrong_crc.rfind(",CM,"), 4, ",XM,");
  std::string zip = MakeZip({{"NODELIST.360", Week(2)}});
  zip.resize(zip.size() / 2);
  const struct {
    std::string name, data, why;
  } cases[] = {
      {"NODEDIFF.360", wrong_crc, "the compile failed"},
      {"NODEDIFF.A53", MakeNodediff(Week(0), Week(1)), "it is not part of the newest list"},
      {"NODELIST.Z60", zip, "the compile failed"},
      {"NODELIST.346", Week(0), "it is not part of the newest list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mail.root.Write("feed.log", "");
    EXPECT_EQ(mail.Deliver({{c.name, c.data}}), 0);
    EXPECT_EQ(mail.Nodelist(), compiled);
    EXPECT_EQ(mail.root.Read("feed/rejected/" + c.name), c.data);
    EXPECT_EQ(mail.Inbound(), std::vector<std::string>());
    EXPECT_NE(mail.Log().find(": " + c.name + " refused: " + c.why), std::string::npos)
        << mail.Log();
  }
  EXPECT_EQ(mail.root.Read("feed/NODELIST.353"), Week(1));
}

// Runs never overlap: while one holds the store's lock, another waits for it (here for one
// second, then gives up, naming the lock) and takes nothing, leaving the delivery in the
// inbound for the next run.
TEST_F(NodelistFeedTest, ARunWaitsForTheOneBeforeIt) {
  mail.root.Write("bbs/inb/NODELIST.346", Week(0));
  const std::string lock = mail.root.Join("feed/.feed.lock");
  const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const pid_t feed = Start({kFeed, "-w", "1", "-s", mail.root.Join("feed"), "-o",
                            mail.root.Join("nodelist/"), mail.root.Join("bbs/inb/NODELIST.346")},
                           mail.root.Join("feed.out"));
  EXPECT_EQ(Finish(feed, 30000), 3);
  close(held);
  EXPECT_EQ(mail.root.Read("feed.out"),
            "tarvelin-nodelist-feed: another run has held " + lock + " for 1 s; nothing taken\n");
  EXPECT_EQ(mail.Inbound(), std::vector<std::string>{"NODELIST.346"});
  EXPECT_FALSE(mail.root.Exists("nodelist/QNL_DAT.BBS"));
}

}  // namespace
}  // namespace tarvelin::testing
