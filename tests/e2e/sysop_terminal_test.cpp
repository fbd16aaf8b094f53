// The sysop's terminal on a real pty: the door draws its screen there, nothing a caller or a
// nodelist entry holds reaches the terminal as a control sequence, and the terminal's modes
// are given back however the door ends.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "e2e/door_process.h"
#include "e2e/node_dir.h"
#include "nodelist/nodelist.h"
#include "support/dialogue_script.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {
namespace {

// A BBS name that would retitle the terminal's window, ring its bell and make it blink if it
// were passed through. The door shows each of its control bytes as "?", to the caller and on
// the console alike.
const std::string kHostileName = "Bad\x1b]0;x\x07Node\x1b[5m";

nodelist::NodelistEntry HostileSystem() {
  nodelist::NodelistEntry e;
  e.zone = 1;
  e.net = 900;
  e.node = 1;
  e.name = kHostileName;
  e.city = "Dallas, TX";
  e.phone = "1-555-0100";
  e.baud = 9600;
  return e;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

// Keys typed before the door started are dropped, but what the caller types while the sysop's
// window is shown (a little under a second on a terminal) answers the first prompt.
TEST(SysopTerminalTest, KeysTypedWhileTheSysopWindowIsShownAreKept) {
  NodeDir node({.systems = {HostileSystem()}});
  DoorOptions o = node.Options();
  o.sysop_terminal = true;
  DoorProcess door(o);
  bool shown = false;
  for (int i = 0; i < 1000 && !shown; ++i) {
    shown = door.terminal_output().find("Location:") != std::string::npos;
    if (!shown) usleep(10000);
  }
  ASSERT_TRUE(shown) << "no sysop window on the terminal";
  door.Send("bad\r");
  ASSERT_TRUE(door.WaitFor(kMenuEnd)) << "the search text typed during the window was dropped";
  door.Send("a");
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  EXPECT_EQ(door.Quit(), 0);
}

TEST(SysopTerminalTest, ShowsTheScreenAsGlyphsAndRestoresTheTerminalOnEveryEnd) {
  for (bool hang_up : {false, true}) {
    NodeDir node({.systems = {HostileSystem()}});
    DoorOptions o = node.Options();
    o.sysop_terminal = true;
    DoorProcess door(o);
    // Taken before the door started: the door sets raw modes as soon as it runs.
    const termios before = door.terminal_modes_at_start();

    ASSERT_TRUE(StartSearch(door, "bad", "a"));
    ASSERT_TRUE(door.WaitFor(kPromptEnd));
    // The caller got the name with its control bytes as "?".
    EXPECT_NE(door.received().find("Bad?]0;x?Node?[5m"), std::string::npos);
    EXPECT_EQ(door.received().find(kHostileName), std::string::npos);

    termios during{};
    ASSERT_EQ(tcgetattr(door.terminal_fd(), &during), 0);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << "the sysop's keyboard is read raw";

    if (hang_up) {
      door.HangUp();
      EXPECT_EQ(door.Wait(), 1);
    } else {
      EXPECT_EQ(door.Quit(), 0);
    }
    const std::string screen = door.terminal_output();
    EXPECT_NE(screen.find("Bad?]0;x?Node?[5m"), std::string::npos);
    EXPECT_EQ(screen.find("\x1b]"), std::string::npos) << "no OSC sequence reaches the terminal";
    EXPECT_EQ(screen.find('\a'), std::string::npos) << "no bell reaches the terminal";
    // The status line was drawn on the bottom rows.
    EXPECT_NE(screen.find("Security: 100"), std::string::npos);
    EXPECT_NE(screen.find("John Smith From Dallas, Tx on at 2400 Baud,n,8,1"), std::string::npos);

    termios after{};
    ASSERT_EQ(tcgetattr(door.terminal_fd(), &after), 0);
    EXPECT_TRUE(SameModes(before, after)) << (hang_up ? "after a lost carrier" : "after q");
  }
}

}  // namespace
}  // namespace tarvelin::testing
