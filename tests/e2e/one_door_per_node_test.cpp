// One door per node, end to end: a second door started on a node whose door is running ends at
// once and touches nothing, and what a killed door left of a conversion is cleared.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "e2e/door_process.h"
#include "e2e/drop_files.h"
#include "e2e/node_dir.h"
#include "nodelist/nodelist.h"
#include "support/dialogue_script.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {
namespace {

// The node of these runs: one listed system, the 644-byte caller record.
NodeFiles TestNode() {
  nodelist::NodelistEntry e;
  e.zone = 1;
  e.net = 900;
  e.node = 1;
  e.name = "Only BBS";
  return {.systems = {e}, .exitinfo = ExitInfo644()};
}

// The 644-byte file the BBS gets back after a session that did not change the caller's record.
void ExpectTheBbsLayoutBack(const std::string& back) {
  EXPECT_EQ(back, ExitInfo644AfterSession(ExitInfo644(), ExitInfo644()));
}

// Two doors on one node both converted the 644-byte file, and the one that ended second read
// the restored file as the 476-byte layout (byte 453 came back wrong). Now the second ends with
// exit code 5 and its reason while the first runs on; the first gives the BBS its file back.
TEST(OneDoorPerNodeTest, ASecondDoorOnTheNodeEndsAtOnceAndTouchesNothing) {
  NodeDir node(TestNode());
  DoorProcess first(node.Options());
  ASSERT_TRUE(first.WaitFor(kPromptEnd));
  const std::string converted = node.dir.Read("drop/EXITINFO.BBS");
  ASSERT_EQ(converted.size(), 476u);

  DoorProcess second(node.Options());
  EXPECT_EQ(second.Wait(5000), 5);
  EXPECT_EQ(second.error_output(),
            "tarvelin: another door is running on this node: " + node.dir.path() +
                "/drop/.tarvelin.lock is locked (exit 5)\n");
  second.ReadToEnd(100);
  EXPECT_EQ(second.received(), "");
  EXPECT_EQ(node.dir.Read("drop/EXITINFO.BBS"), converted);

  first.Send("q\r");
  EXPECT_EQ(first.Wait(), 0);
  ExpectTheBbsLayoutBack(node.dir.Read("drop/EXITINFO.BBS"));

  // A door killed without its exit procedure leaves its lock behind with nothing holding it.
  DoorProcess killed(node.Options());
  ASSERT_TRUE(killed.WaitFor(kPromptEnd));
  killed.Signal(SIGKILL);
  EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  DoorProcess next(node.Options());
  EXPECT_TRUE(next.WaitFor(kPromptEnd)) << "the lock went with the killed door";
  next.Send("q\r");
  EXPECT_EQ(next.Wait(), 0);
}

// A kill -9 during a conversion leaves a temporary file of the atomic replacement; the next
// door on the node removes such leftovers (its own naming pattern only) under the node lock.
TEST(OneDoorPerNodeTest, LeftoverTemporariesOfAKilledDoorAreRemoved) {
  NodeDir node(TestNode());
  node.dir.Write("drop/.EXITINFO.BBS.tmp4fG7kQ", std::string(300, 'x'));
  node.dir.Write("drop/.EXITINFO.BBS.tmpBackup1", "not ours: seven characters");
  node.dir.Write("drop/EXITINFO.BBS.tmp4fG7kQ", "not ours: no dot");
  DoorProcess door(node.Options());
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  EXPECT_EQ(door.Quit(), 0);
  EXPECT_FALSE(node.dir.Exists("drop/.EXITINFO.BBS.tmp4fG7kQ"));
  EXPECT_TRUE(node.dir.Exists("drop/.EXITINFO.BBS.tmpBackup1"));
  EXPECT_TRUE(node.dir.Exists("drop/EXITINFO.BBS.tmp4fG7kQ"));
  ExpectTheBbsLayoutBack(node.dir.Read("drop/EXITINFO.BBS"));
}

// A door killed by SIGKILL in its session runs no exit procedure: EXITINFO.BBS stays in the
// door's 476-byte layout and the BBS's 644-byte record sits only in the temporary kept beside
// it. The next door on the node deleted that copy and ran on the 476-byte file; now it puts the
// copy back first, so the BBS gets its file back byte for byte after that session.
TEST(OneDoorPerNodeTest, TheBbsRecordAKilledDoorLeftBesideTheFileIsPutBack) {
  NodeDir node(TestNode());
  DoorProcess killed(node.Options());
  ASSERT_TRUE(killed.WaitFor(kPromptEnd));
  killed.Signal(SIGKILL);
  EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  ASSERT_EQ(node.ExitInfo().size(), 476u);
  std::string copy;
  for (const std::string& name : node.dir.Names("drop")) {
    if (name.starts_with(".EXITINFO.BBS.tmp")) copy = name;
  }
  ASSERT_FALSE(copy.empty()) << "the killed door's copy of the BBS's record";
  EXPECT_EQ(node.dir.Read("drop/" + copy), ExitInfo644());

  DoorProcess next(node.Options());
  ASSERT_TRUE(next.WaitFor(kPromptEnd));
  EXPECT_EQ(node.ExitInfo().size(), 476u) << "converted again from the BBS's record";
  EXPECT_EQ(next.Quit(), 0);
  EXPECT_EQ(node.ExitInfo(), ExitInfo644());
  EXPECT_EQ(node.dir.Names("drop"),
            (std::vector<std::string>{".tarvelin.lock", "DORINFO1.DEF", "EXITINFO.BBS"}));
  EXPECT_EQ(next.error_output(), "tarvelin: EXITINFO.BBS " + node.dir.path() +
                                     "/drop/EXITINFO.BBS was in the door's layout, as a door "
                                     "killed during its session left it: the BBS's record kept "
                                     "in " +
                                     node.dir.path() + "/drop/" + copy + " put back\n");
}

}  // namespace
}  // namespace tarvelin::testing
