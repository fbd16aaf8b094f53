// The caller's line end to end: output reaches the caller in whole writes, yet a long scan's
// progress dots arrive while the scan still runs, and the bytes are the same with and without
// OUTBUFF, on a socket and on a pty.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

NodelistEntry Entry(int i, std::string name) {
  NodelistEntry e;
  e.zone = 1;
  e.net = static_cast<std::int16_t>(100 + i / 200);
  e.node = static_cast<std::int16_t>(1 + i % 200);
  e.name = std::move(name);
  e.city = "Austin, TX";
  e.phone = "1-512-555-" + std::to_string(1000 + i % 9000);
  e.baud = 9600;
  e.cost = 15;
  return e;
}

// The door on the node, its caller on the line, with or without OUTBUFF.
DoorOptions Options(const NodeDir& node, CallerLine line, bool outbuff) {
  DoorOptions o = node.Options();
  o.line = line;
  if (outbuff) o.env["OUTBUFF"] = "ON";
  return o;
}

const char* LineName(CallerLine line) {
  return line == CallerLine::kSocket ? "socket" : "pty";
}

// Three pages of results (45 matches after 250 other systems, so two dots first, "More" answered
// at each full page), then a search that finds nothing: the same bytes with and without OUTBUFF.
TEST(LineOutputTest, SameBytesWithAndWithoutOutbuff) {
  std::vector<NodelistEntry> list;
  for (int i = 0; i < 250; ++i) list.push_back(Entry(i, "Fido Point " + std::to_string(i)));
  for (int i = 250; i < 295; ++i) list.push_back(Entry(i, "Texas BBS " + std::to_string(i)));
  for (int i = 295; i < 445; ++i) list.push_back(Entry(i, "Fido Point " + std::to_string(i)));
  NodeDir node({.systems = list, .exitinfo = ExitInfo644()});

  CallerStream cs(true);
  Opening(cs);
  SearchStart(cs, "TEXAS", "Name");
  Dots(cs, 2);
  for (int i = 0; i < 45; ++i) {
    if (i % 19 == 0) PageStart(cs);
    ResultLine(cs, list[static_cast<std::size_t>(250 + i)]);
    if (i % 19 == 18) More(cs);
  }
  SearchStart(cs, "NOSUCH", "Name");
  Dots(cs, 4);
  NotFound(cs);
  SearchPrompt(cs, "Q");
  Closing(cs);

  for (CallerLine line : {CallerLine::kSocket, CallerLine::kPtyStdio}) {
    for (bool outbuff : {false, true}) {
      const std::string run = std::string(LineName(line)) + (outbuff ? " OUTBUFF=ON" : "");
      DoorProcess door(Options(node, line, outbuff));
      ASSERT_TRUE(StartSearch(door, "texas", "a")) << run;
      for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(door.WaitFor("More [Y/n]")) << run;
        door.Send("y");
      }
      ASSERT_TRUE(StartSearch(door, "nosuch", "a")) << run;
      ASSERT_TRUE(door.WaitFor(kPromptEnd)) << run;
      EXPECT_EQ(door.Quit(), 0) << run;
      EXPECT_EQ(door.received(), cs.str()) << run;
    }
  }
}

// ---- Looking at the door from outside ----

// The descriptor on which the door has QNL_DAT.BBS open, or -1.
int NodelistDescriptor(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return -1;
  int found = -1;
  while (dirent* e = readdir(dir)) {
    char target[4096];
    const std::string link = fds + "/" + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string path(target, static_cast<std::size_t>(n));
    if (path.size() >= 12 && path.compare(path.size() - 12, 12, "/QNL_DAT.BBS") == 0) {
      found = std::atoi(e->d_name);
    }
  }
  closedir(dir);
  return found;
}

// How far the door has read the nodelist of `size` bytes: the descriptor's file position, or
// for a nodelist read in place, how much of its mapping the door's reads have made present.
long NodelistPosition(pid_t pid, int fd, long size) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string info = ReadWholeFile(proc + "/fdinfo/" + std::to_string(fd)).value_or("");
  const std::size_t at = info.find("pos:");
  if (at == std::string::npos) return -1;
  long pos = std::atol(info.c_str() + at + 4);
  const std::string smaps = ReadWholeFile(proc + "/smaps").value_or("");
  const std::size_t mapping = smaps.find("/QNL_DAT.BBS\n");
  const std::size_t rss = smaps.find("\nRss:", mapping);
  if (mapping != std::string::npos && rss != std::string::npos)
    pos = std::max(pos, std::min(size, 1024 * std::atol(smaps.c_str() + rss + 5)));
  return pos;
}

// The process state letter: R running, S sleeping in a wait, T stopped.
char State(pid_t pid) {
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

bool WaitForState(pid_t pid, char state) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (State(pid) != state) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Whether the tty has stopped its output (XOFF): a descriptor on it no longer polls writable.
bool WaitForStoppedOutput(const std::string& tty) {
  const int fd = open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool stopped = false;
  for (int i = 0; i < 20'000 && !stopped; ++i) {
    pollfd p{fd, POLLOUT, 0};
    stopped = poll(&p, 1, 0) == 0;
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(fd);
  return stopped;
}

// A long scan on the pty a Linux BBS gives the door, with nothing to wait for: the dots reach
// the caller while the scan runs, not only when it ends. The caller's XOFF (Ctrl-S) makes the
// tty hold back every write of the door, so the door stops in its first write after the menu.
// The door is caught and stopped in the middle of the scan for longer than the transmit
// buffer's delay; once it runs on, its first write must come before it has read the whole
// nodelist. (Only the catching can miss, when the scan runs past first; that is tried again.)
TEST(LineOutputTest, ProgressDotsReachTheCallerWhileTheScanRuns) {
  constexpr int kRecords = 100'000;
  std::vector<NodelistEntry> list;
  for (int i = 0; i < kRecords; ++i) list.push_back(Entry(i, "Fido Point " + std::to_string(i)));
  NodeDir node({.systems = list, .exitinfo = ExitInfo644()});
  const long size = static_cast<long>(kRecords) * 125;

  CallerStream cs(true);
  Opening(cs);
  SearchStart(cs, "NOSUCH", "Name");
  Dots(cs, kRecords / 100);
  NotFound(cs);
  SearchPrompt(cs, "Q");
  Closing(cs);

  for (int attempt = 0; attempt < 20; ++attempt) {
    DoorProcess door(Options(node, CallerLine::kPtyStdio, false));
    const pid_t pid = door.pid();
    ASSERT_TRUE(door.WaitFor(kPromptEnd));
    door.Send("nosuch\r");
    ASSERT_TRUE(door.WaitFor(kMenuEnd));
    const int fd = NodelistDescriptor(pid);
    ASSERT_GE(fd, 0);
    const long before = NodelistPosition(pid, fd, size);
    door.Send("\x13");  // XOFF
    ASSERT_TRUE(WaitForStoppedOutput(ptsname(door.caller_fd())));
    door.Send("a");

    bool caught = false;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < deadline;) {
      const long pos = NodelistPosition(pid, fd, size);
      if (pos == size && before != size) break;  // the scan ran past
      if (pos > 0 && pos < size && pos != before) {
        kill(pid, SIGSTOP);
        ASSERT_TRUE(WaitForState(pid, 'T'));
        const long stopped_at = NodelistPosition(pid, fd, size);
        caught = stopped_at > 0 && stopped_at < size;
        if (caught) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        kill(pid, SIGCONT);
        break;
      }
    }
    if (caught) {
      // Held by XOFF in its first write: before the end of the nodelist.
      ASSERT_TRUE(WaitForState(pid, 'S'));
      EXPECT_LT(NodelistPosition(pid, fd, size), size)
          << "the door wrote to the caller only after reading the whole nodelist";
    }
    door.Send("\x11");  // XON
    ASSERT_TRUE(door.WaitFor(kPromptEnd, 30000));
    EXPECT_EQ(door.Quit(), 0);
    EXPECT_EQ(door.received(), cs.str());
    if (caught) return;
  }
  FAIL() << "the scan always ended before it could be caught";
}

}  // namespace
}  // namespace tarvelin::testing
