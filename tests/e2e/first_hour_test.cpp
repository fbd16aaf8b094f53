#include <gtest/gtest.h>

#include "e2e/door_process.h"
#include "e2e/node_dir.h"
#include "support/caller_stream.h"
#include "support/dialogue_script.h"

namespace tarvelin::testing {
namespace {

// A caller finds the one system named Harbor Light by its name.
TEST(FirstHourTest, ACallerFindsASystemByName) {
  const auto systems = HarborSystems(3, 3);       // Harbor Light 0, System 1, System 2
  NodeDir node({.systems = systems});             // TARVELIN.CFG, QNL_DAT.BBS, drop/DORINFO1.DEF
  DoorProcess door(node.Options());               // the door on a socket, as a BBS starts it
  ASSERT_TRUE(StartSearch(door, "harbor", "a"));  // "harbor", Enter, then A for the name
  ASSERT_TRUE(door.WaitFor(kPromptEnd));          // the next search prompt
  EXPECT_EQ(door.Quit(), 0);                      // Q and Enter: the door ends with 0

  CallerStream cs(true);  // what the caller must have received, byte for byte
  Opening(cs);
  SearchStart(cs, "HARBOR", "Name");
  PageStart(cs);
  ResultLine(cs, systems[0]);
  SearchPrompt(cs, "Q");
  Closing(cs);
  EXPECT_EQ(door.received(), cs.str());
}

}  // namespace
}  // namespace tarvelin::testing
