// Hang-ups always win over the local console: a sysop's terminal nobody reads, a BBS that
// captures standard output and never reads it, a display file that is a FIFO. None of them may
// hold the door; a hang-up still ends it at once with EXITINFO.BBS given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/door_process.h"
#include "e2e/drop_files.h"
#include "e2e/node_dir.h"
#include "nodelist/nodelist.h"
#include "platform/clock.h"
#include "support/caller_stream.h"
#include "support/dialogue_script.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {
namespace {

using nodelist::NodelistEntry;

constexpr int kRecords = 100000;
constexpr int kPages = 30;

// A node whose nodelist has 100,000 systems that all match the search "system": a listing of
// more than 5,000 pages.
NodeFiles ListingNode() {
  return {.systems = HarborSystems(kRecords, 0), .exitinfo = ExitInfo644()};
}

// Fills what the descriptor's other side holds until a write would block; the descriptor is
// left blocking, as a BBS would hand it over.
void Fill(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  const std::string one(1, 'x');
  while (write(fd, one.data(), 1) > 0) {
  }
  fcntl(fd, F_SETFL, flags);
}

// The caller pages through the listing while the console takes nothing, then the BBS sends
// SIGHUP in the middle of a page: the door ends with exit code 1 at once and gives the BBS
// its 644-byte EXITINFO.BBS back.
void ListThenHangUp(const NodeDir& node, DoorProcess& door, const std::string& what) {
  EXPECT_TRUE(door.WaitFor(kPromptEnd)) << what << ": the door must not wait for its console";
  door.Send("system\r");
  EXPECT_TRUE(door.WaitFor(kMenuEnd)) << what;
  door.Send("a");
  int pages = 0;
  while (pages < kPages && door.WaitFor("More [Y/n]")) {
    ++pages;
    door.Send("y");
  }
  EXPECT_EQ(pages, kPages) << what;
  const std::int64_t start = platform::MonotonicMs();
  door.Signal(SIGHUP);
  const int code = door.Wait(5000);
  const std::int64_t took = platform::MonotonicMs() - start;
  EXPECT_EQ(code, 1) << what;
  std::printf("%s: SIGHUP to exit %lld ms\n", what.c_str(), static_cast<long long>(took));
  EXPECT_EQ(node.dir.Read("drop/EXITINFO.BBS").size(), 644u) << what;
}

TEST(ConsoleBlockTest, ASysopsTerminalNobodyReadsNeverHoldsTheDoor) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_path = ptsname(master);
  // Our own descriptor of the terminal, kept open, fills it before the door starts.
  const int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  Fill(slave);
  NodeDir node(ListingNode());
  DoorOptions o = node.Options();
  o.env["TARVELIN_CONSOLE"] = slave_path;
  {
    DoorProcess door(o);
    ListThenHangUp(node, door, "terminal never read");
  }
  close(slave);
  close(master);
}

TEST(ConsoleBlockTest, AStandardOutputPipeNobodyReadsNeverHoldsTheDoor) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  Fill(pipe_fds[1]);
  NodeDir node(ListingNode());
  DoorOptions o = node.Options();
  o.stdout_fd = pipe_fds[1];
  {
    DoorProcess door(o);
    ListThenHangUp(node, door, "pipe never read");
  }
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// Files the door reads must be regular files: a FIFO named Help.TXT is a missing display file
// (the door would otherwise wait in read(2) for ever), and so is one named DORINFO1.DEF or
// EXITINFO.BBS for the session start.
TEST(ConsoleBlockTest, AFifoIsAMissingFileNeverWaitedOn) {
  NodeDir node(ListingNode());
  ASSERT_EQ(mkfifo(node.dir.Join("Help.TXT").c_str(), 0644), 0);
  {
    DoorProcess door(node.Options());
    ASSERT_TRUE(door.WaitFor(kPromptEnd));
    door.Send("?\r");
    ASSERT_TRUE(door.WaitFor(kPromptEnd));
    EXPECT_EQ(door.Quit(), 0);
    CallerStream cs(true);
    Opening(cs);
    SearchPrompt(cs, "?");
    cs.Clear();
    cs.Write(1, "ShowFile Error: missing file: ");
    cs.Line(5, "HELP.TXT");
    SearchPrompt(cs, "Q");
    Closing(cs);
    EXPECT_EQ(door.received(), cs.str());
  }

  struct FifoCase {
    std::string name;
    int code;
    std::string error;
  };
  const FifoCase cases[] = {
      {"drop/DORINFO1.DEF", 2, "DORINFO1.DEF: not a regular file (exit 2)"},
      {"drop/EXITINFO.BBS", 2, "EXITINFO.BBS: not a regular file (exit 2)"},
  };
  for (const FifoCase& c : cases) {
    NodeDir fifo_node(ListingNode());
    std::remove(fifo_node.dir.Join(c.name).c_str());
    ASSERT_EQ(mkfifo(fifo_node.dir.Join(c.name).c_str(), 0644), 0);
    DoorProcess door(fifo_node.Options());
    EXPECT_EQ(door.Wait(5000), c.code) << c.name;
    EXPECT_EQ(door.error_output(),
              "tarvelin: cannot open " + fifo_node.dir.path() + "/drop/" + c.error + "\n")
        << c.name;
  }
}

}  // namespace
}  // namespace tarvelin::testing
