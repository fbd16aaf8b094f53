// The door on a BBS node over time: callers who hang up at any moment, and many nodes running
// at once on one nodelist.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "e2e/caller_stream.h"
#include "e2e/dialogue_script.h"
#include "e2e/door_process.h"
#include "nodelist/nodelist.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {
namespace {

using nodelist::NodelistEntry;

const std::string kPromptEnd = "\x1b[0;1;37;40m ";
const std::string kMenuEnd = "]uit : \x1b[0;1;37;40m";

struct Step {
  std::string prompt, keys;
};

std::string QuickBbsExitInfo() {
  std::string b(644, '\0');
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 11 + 1) & 0xFF);
  b[420] = 2;
  b[426] = 2;
  b[635] = 3;
  b[389] = 24;
  b[390] = 0;
  return b;
}

std::vector<NodelistEntry> Systems(int count, int harbor_every) {
  std::vector<NodelistEntry> list;
  list.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    NodelistEntry e;
    e.zone = 1;
    e.net = static_cast<std::int16_t>(i / 100 + 1);
    e.node = static_cast<std::int16_t>(i % 100 + 1);
    e.name =
        i % harbor_every == 0 ? "Harbor Light " + std::to_string(i) : "System " + std::to_string(i);
    e.city = "Port Town";
    e.phone = "1-555-0000";
    e.baud = 14400;
    list.push_back(e);
  }
  return list;
}

void MakeNode(const TempDir& dir, const std::string& nodelist_dir, const std::string& exitinfo) {
  dir.MakeDir("drop");
  dir.Write("TARVELIN.CFG", Cfg(dir.Join("drop/"), nodelist_dir));
  dir.Write("drop/DORINFO1.DEF", Dorinfo("COM1"));
  dir.Write("drop/EXITINFO.BBS", exitinfo);
}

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
  shared.Write("QNL_DAT.BBS", nodelist::EncodeNodelist(Systems(600, 25)));
  const std::vector<Step> steps = {
      {kPromptEnd, "harbor\r"}, {kMenuEnd, "a"}, {"More [Y/n]", "y"}, {kPromptEnd, "q\r"}};
  const std::string exitinfo = QuickBbsExitInfo();

  std::string full;
  {
    TempDir dir;
    MakeNode(dir, shared.path() + "/", exitinfo);
    DoorOptions o;
    o.directory = dir.path();
    DoorProcess door(o);
    ASSERT_EQ(Play(door, steps, SIZE_MAX), 0);
    full = door.received();
    ASSERT_EQ(dir.Read("drop/EXITINFO.BBS").size(), 644u);
  }
  ASSERT_GT(full.size(), 2000u);

  const int kCuts = 24;
  for (int k = 0; k <= kCuts; ++k) {
    const std::size_t cut = full.size() * static_cast<std::size_t>(k) / kCuts;
    TempDir dir;
    MakeNode(dir, shared.path() + "/", exitinfo);
    DoorOptions o;
    o.directory = dir.path();
    DoorProcess door(o);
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
    const std::string after = dir.Read("drop/EXITINFO.BBS");
    EXPECT_EQ(after.size(), 644u) << "cut at " << cut;
    // The shared bytes come back, the two texts at 420 and 426 (two characters each) as texts.
    EXPECT_EQ(after.substr(0, 420), exitinfo.substr(0, 420)) << "cut at " << cut;
    EXPECT_EQ(after.substr(420, 3), exitinfo.substr(420, 3)) << "cut at " << cut;
    EXPECT_EQ(after.substr(426, 3), exitinfo.substr(426, 3)) << "cut at " << cut;
    EXPECT_EQ(after.substr(435, 18), exitinfo.substr(435, 18)) << "cut at " << cut;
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
  const std::vector<NodelistEntry> systems = Systems(kRecords, 10000);
  shared.Write("QNL_DAT.BBS", nodelist::EncodeNodelist(systems));

  const std::vector<Step> steps = {
      {kPromptEnd, "77777\r"}, {kMenuEnd, "n"}, {kPromptEnd, "harbor\r"}, {kMenuEnd, "a"},
      {kPromptEnd, "9999\r"},  {kMenuEnd, "p"}, {kPromptEnd, "q\r"}};
  CallerStream cs(true);
  Banner(cs, "Joe Sysop");
  BuiltInInstructions(cs);
  StopHint(cs);
  auto not_found = [&](std::string_view typed, std::string_view field) {
    SearchPrompt(cs, typed);
    FieldMenu(cs, field);
    for (int i = 0; i < kRecords / 100; ++i) cs.Write(14, ".");
    cs.NewLine();
    cs.Line(12, "String not found!", 0, 1);
  };
  not_found("77777", "Node");
  SearchPrompt(cs, "HARBOR");
  FieldMenu(cs, "Name");
  PageStart(cs);
  for (const NodelistEntry& e : systems)
    if (e.name.starts_with("Harbor")) ResultLine(cs, e);
  not_found("9999", "Phone");
  SearchPrompt(cs, "Q");
  Closing(cs);

  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<DoorProcess>> doors;
  std::vector<std::size_t> step(kNodes, 0);
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < kNodes; ++n) {
    dirs.push_back(std::make_unique<TempDir>());
    MakeNode(*dirs.back(), shared.path() + "/", std::string(476, '\0'));
    DoorOptions o;
    o.directory = dirs.back()->path();
    doors.push_back(std::make_unique<DoorProcess>(o));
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

}  // namespace
}  // namespace tarvelin::testing
