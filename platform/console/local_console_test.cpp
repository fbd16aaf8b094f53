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
  }
  close(master);
}

}  // namespace
}  // namespace tarvelin::platform
