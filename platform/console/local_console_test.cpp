#include "platform/console/local_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/console/console_screen.h"
#include "platform/console/console_stream.h"
#include "platform/console/terminal_console.h"

namespace tarvelin::platform {
namespace {

TEST(LocalConsoleTest, Choice) {
  auto open_with = [](const char* named, bool line_on_stdio) {
    ConsoleChoice choice;
    choice.line_on_stdio = line_on_stdio;
    choice.get_env = [named](const char* name) -> const char* {
      return std::string_view(name) == "TARVELIN_CONSOLE" ? named : nullptr;
    };
    return OpenLocalConsole(choice);
  };
  EXPECT_NE(dynamic_cast<HeadlessConsole*>(open_with("none", false).get()), nullptr);
  EXPECT_NE(dynamic_cast<HeadlessConsole*>(open_with(nullptr, true).get()), nullptr);
  EXPECT_NE(dynamic_cast<HeadlessConsole*>(open_with("/nonexistent/tty", true).get()), nullptr);
  EXPECT_NE(dynamic_cast<HeadlessConsole*>(open_with("/dev/null", false).get()), nullptr);
  EXPECT_FALSE(open_with("none", false)->ScreenShown());
  EXPECT_FALSE(open_with("none", false)->KeepsScreen());
  // Standard output to a file or pipe, as hosts start doors: no copy of the session unless
  // asked for, and neither shows a screen anyone watches.
  if (!isatty(STDOUT_FILENO)) {
    EXPECT_NE(dynamic_cast<HeadlessConsole*>(open_with(nullptr, false).get()), nullptr);
    EXPECT_NE(dynamic_cast<HeadlessConsole*>(open_with("", false).get()), nullptr);
  }
  for (const bool line_on_stdio : {false, true}) {
    auto console = open_with("stdout", line_on_stdio);
    EXPECT_NE(dynamic_cast<StreamConsole*>(console.get()), nullptr);
    EXPECT_FALSE(console->ScreenShown());
    EXPECT_FALSE(console->KeepsScreen());
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  {
    auto console = open_with(slave.c_str(), true);
    auto* terminal = dynamic_cast<TerminalConsole*>(console.get());
    ASSERT_NE(terminal, nullptr);
    EXPECT_GE(terminal->KeyboardFd(), 0);
    EXPECT_TRUE(terminal->KeepsScreen());
  }
  close(master);
}

// Where nobody sees the screen, what is written is not interpreted into it, unless a test asks
// for the screen to be kept.
TEST(LocalConsoleTest, AScreenNobodySeesIsKeptOnlyWhenAskedFor) {
  for (const bool keep : {false, true}) {
    HeadlessConsole console(keep);
    console.RebindStandardOutput();
    console.WriteStandardOutput("\x1b[1;33mHello\r\nthere");
    EXPECT_EQ(console.KeepsScreen(), keep);
    EXPECT_EQ(console.screen().at(1, 1).ch, keep ? 'H' : ' ');
    EXPECT_EQ(console.WhereY(), keep ? 2 : 1);
  }
}

}  // namespace
}  // namespace tarvelin::platform
