// The door on a BBS node over time: callers who hang up at any moment, and many nodes running
// at once on one nodelist.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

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

struct Step {
  std::string prompt, keys;
};

// Plays the steps; hangs up as soon as cut_after bytes have arrived. Returns the exit code.
int Play(DoorProcess& door, const std::vector<Step>& steps, std::size_t cut_after) {
  for (const Step& step : steps) {
    for (int tries = 0;; ++tries) {
      if (door.received().size() >= cut_after) {
        door.HangUp();
        return door.Wait();
      }
      if (door.WaitFor(step.prompt, 20)) break;
      if (tries > 1000) return -100;  // 20 s without the prompt
    }
    door.Send(step.keys);
  }
  while (door.received().size() < cut_after) {
    const std::size_t before = door.received().size();
    door.ReadToEnd(50);
    if (door.received().size() == before) break;
  }
  if (door.received().size() >= cut_after) door.HangUp();
  return door.Wait();
}

TEST(HangUpTest, AtEveryPointOfASessionTheDropFileComesBackAndTheDoorEndsOnce) {
  TempDir shared;
  shared.Write("QNL_DAT.BBS", nodelist::EncodeNodelist(HarborSystems(600, 25)));
  const std::vector<Step> steps = {
      {kPromptEnd, "harbor\r"}, {kMenuEnd, "a"}, {"More [Y/n]", "y"}, {kPromptEnd, "q\r"}};
  const std::string exitinfo = ExitInfo644();

  std::string full;
  {
    NodeDir node({.exitinfo = exitinfo, .shared_nodelist = shared.path() + "/"});
    DoorProcess door(node.Options());
    ASSERT_EQ(Play(door, steps, SIZE_MAX), 0);
    full = door.received();
    ASSERT_EQ(node.ExitInfo(), ExitInfo644AfterSession(exitinfo, exitinfo));
  }
  ASSERT_GT(full.size(), 2000u);

  const int kCuts = 24;
  for (int k = 0; k <= kCuts; ++k) {
    const std::size_t cut = full.size() * static_cast<std::size_t>(k) / kCuts;
    NodeDir node({.exitinfo = exitinfo, .shared_nodelist = shared.path() + "/"});
    DoorProcess door(WithConsoleCopy(node.Options()));
    const int code = Play(door, steps, cut);
    // What arrived is always the start of the whole session. A normal end is possible when
    // the door had written its last bytes before the hang-up reached it (we stop reading at
    // the cut, so they may stay unread).
    EXPECT_EQ(door.received(), full.substr(0, door.received().size())) << "cut at " << cut;
    if (code == 0) {
      EXPECT_GE(cut, full.size() * 3 / 4) << "cut at " << cut << ": a normal end only near the end";
    } else {
      EXPECT_EQ(code, 1) << "cut at " << cut;
    }
    // The file comes back converted to the BBS's layout: the session start converts it before
    // the line is ever asked, so even the earliest hang-up finds it converted.
    EXPECT_EQ(node.ExitInfo(), ExitInfo644AfterSession(exitinfo, exitinfo)) << "cut at " << cut;
    const std::string console = door.console_output();
    std::size_t closings = 0;
    for (std::size_t at = console.find("De-initializing FOSSIL"); at != std::string::npos;
         at = console.find("De-initializing FOSSIL", at + 1))
      ++closings;
    EXPECT_EQ(closings, 1u) << "cut at " << cut << ": the exit procedure runs once";
    EXPECT_NE(kill(door.pid(), 0), 0) << "cut at " << cut << ": no process left behind";
  }
}

double Seconds(const struct timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

TEST(LoadTest, ThirtyTwoNodesSearchOneNodelistAtOnce) {
  const int kNodes = 32;
  const int kRecords = 100000;
  TempDir shared;
  const std::vector<NodelistEntry> systems = HarborSystems(kRecords, 10000);
  shared.Write("QNL_DAT.BBS", nodelist::EncodeNodelist(systems));

  const std::vector<Step> steps = {
      {kPromptEnd, "77777\r"}, {kMenuEnd, "n"}, {kPromptEnd, "harbor\r"}, {kMenuEnd, "a"},
      {kPromptEnd, "9999\r"},  {kMenuEnd, "p"}, {kPromptEnd, "q\r"}};
  CallerStream cs(true);
  Opening(cs);
  auto not_found = [&](std::string_view typed, std::string_view field) {
    SearchStart(cs, typed, field);
    Dots(cs, kRecords / 100);
    NotFound(cs);
  };
  not_found("77777", "Node");
  SearchStart(cs, "HARBOR", "Name");
  PageStart(cs);
  for (const NodelistEntry& e : systems)
    if (e.name.starts_with("Harbor")) ResultLine(cs, e);
  not_found("9999", "Phone");
  SearchPrompt(cs, "Q");
  Closing(cs);

  std::vector<std::unique_ptr<NodeDir>> nodes;
  std::vector<std::unique_ptr<DoorProcess>> doors;
  std::vector<std::size_t> step(kNodes, 0);
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(std::make_unique<NodeDir>(NodeFiles{.shared_nodelist = shared.path() + "/"}));
    doors.push_back(std::make_unique<DoorProcess>(nodes.back()->Options()));
  }
  for (int round = 0; round < 200000; ++round) {
    bool all_done = true;
    for (int n = 0; n < kNodes; ++n) {
      if (step[static_cast<std::size_t>(n)] >= steps.size()) continue;
      all_done = false;
      const Step& s = steps[step[static_cast<std::size_t>(n)]];
      if (doors[static_cast<std::size_t>(n)]->WaitFor(s.prompt, 1)) {
        doors[static_cast<std::size_t>(n)]->Send(s.keys);
        ++step[static_cast<std::size_t>(n)];
      }
    }
    if (all_done) break;
  }
  for (int n = 0; n < kNodes; ++n) {
    EXPECT_EQ(doors[static_cast<std::size_t>(n)]->Wait(60000), 0) << "node " << n;
    EXPECT_EQ(doors[static_cast<std::size_t>(n)]->received(), cs.str()) << "node " << n;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  std::printf(
      "load: %d doors, %d records, 3 searches each: wall %.2f s, CPU %.2f s user + %.2f s system\n",
      kNodes, kRecords, wall, Seconds(ru.ru_utime), Seconds(ru.ru_stime));
}

// A later search reads the nodelist in place from its mapping. A sysop copying a new list over
// it in place (`cp`) meanwhile cuts the mapped file short: the door ends with I/O error 100, as
// a short read would have, never with SIGBUS, and the BBS gets its 644-byte record back.
TEST(NodelistChangeTest, AMappedNodelistCutShortInPlaceEndsWithReadError100) {
  std::vector<NodelistEntry> list = HarborSystems(50'000);
  NodeDir node({.systems = list, .exitinfo = ExitInfo644(), .continue_prompt = 'Y'});
  DoorProcess door(node.Options());
  ASSERT_TRUE(StartSearch(door, "harbor", "a"));
  ASSERT_TRUE(door.WaitFor("Continue Search [Y/n]"));
  door.Send("n");
  ASSERT_TRUE(StartSearch(door, "harbor", "a"));
  ASSERT_TRUE(door.WaitFor("Continue Search [Y/n]", 10000));
  ASSERT_EQ(::truncate(node.dir.Join("QNL_DAT.BBS").c_str(), 0), 0);
  door.Send("y");
  EXPECT_EQ(door.Wait(), 100);
  EXPECT_EQ(node.ExitInfo().size(), 644u);
}

}  // namespace
}  // namespace tarvelin::testing
