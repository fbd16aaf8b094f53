#include "platform/console/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/console_pty.h"

namespace tarvelin::platform {
namespace {

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag;
}

TEST(TerminalConsoleTest, DrawsCellsNeverTheStreamAndGivesTheTerminalBack) {
  testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  {
    auto console = TerminalConsole::Open(pty.slave(), pty.slave());
    ASSERT_NE(console, nullptr);
    termios raw{};
    tcgetattr(pty.slave(), &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);

    // Before rebinding the console library shows an escape as its glyph; afterwards the ANSI
    // driver takes it, and an operating-system command in a text is not one it knows: its ESC
    // shows as the glyph and the rest as text.
    console->WriteStandardOutput("X\x1b[31mY");
    console->RebindStandardOutput();
    console->WriteStandardOutput(
        "\r\nA\x1b]0;title\x07"
        "B\x1b[0;1;33;40mC");
    console->GotoXY(5, 7);
    console->Refresh();
    const std::string drawn = pty.Output();
    testing::TerminalModel term;
    term.Feed(drawn);
    EXPECT_EQ(term.Row(1), "X\u2190[31mY" + std::string(73, ' '));
    EXPECT_EQ(term.Row(2), "A\u2190]0;titleBC" + std::string(68, ' '));
    EXPECT_EQ(term.Row(3), std::string(80, ' '));
    EXPECT_EQ(term.column(), 5);
    EXPECT_EQ(term.row(), 7);
    EXPECT_FALSE(term.drew_outside());
    EXPECT_EQ(drawn.find("\x1b[31m"), std::string::npos);
    EXPECT_EQ(drawn.find("\x1b]"), std::string::npos);
    EXPECT_EQ(drawn.find('\a'), std::string::npos);
    EXPECT_NE(drawn.find("\x1b[0;93;40mC"), std::string::npos);  // bright yellow from the cells

    // Only what changed is drawn again.
    console->screen().at(80, 25) = Cell{'Z', 0x70};
    console->Refresh();
    EXPECT_EQ(pty.Output().substr(drawn.size()), "\x1b[25;80H\x1b[0;30;47mZ\x1b[7;5H");

    // Keys: a cursor key in the DOS form, a letter, and a lone ESC settled by its timeout.
    pty.Type("\x1b[Aq");
    EXPECT_EQ(console->ReadKey(), 0);
    EXPECT_EQ(console->ReadKey(), 72);
    EXPECT_EQ(console->ReadKey(), 'q');
    pty.Type("\x1b");
    EXPECT_EQ(console->ReadKey(), 27);
    EXPECT_FALSE(console->KeyPressed());
    EXPECT_EQ(console->MaxWaitMs(), -1);

    const std::size_t before_restore = pty.Output().size();
    console->Restore();
    console->Restore();  // a second time does nothing
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_TRUE(SameModes(before, after));
    EXPECT_EQ(pty.Output().substr(before_restore), "\x1b[0m\x1b[?7h\x1b[?25h\x1b[25;1H\r\n");
  }
  termios at_end{};
  tcgetattr(pty.slave(), &at_end);
  EXPECT_TRUE(SameModes(before, at_end));
}

// A sysop's terminal that nobody reads: drawing never waits for it. Frames it cannot take are
// skipped; once it is read again, the renderer draws from the cells, so it shows the screen as
// it is then. The end gives the terminal its modes back without waiting either.
TEST(TerminalConsoleTest, ATerminalNobodyReadsSkipsFramesThenShowsTheScreen) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  fcntl(slave, F_SETFL, O_NONBLOCK);
  std::size_t filled = 0;
  for (ssize_t n; (n = write(slave, "f", 1)) > 0;) filled += static_cast<size_t>(n);
  fcntl(slave, F_SETFL, 0);  // blocking, as the shell has it
  fcntl(master, F_SETFL, O_NONBLOCK);
  auto read_master = [master] {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<size_t>(n));
    return out;
  };

  std::string drawn;
  {
    auto console = TerminalConsole::Open(slave, slave);
    ASSERT_NE(console, nullptr);
    console->RebindStandardOutput();
    for (int frame = 0; frame < 200; ++frame) {
      console->WriteStandardOutput("\x1b[2J\x1b[0;1;36;40m");
      for (int row = 0; row < 20; ++row)
        console->WriteStandardOutput("frame " + std::to_string(frame) + " row " +
                                     std::to_string(row) + "\r\n");
      console->Refresh();  // returns: the terminal takes nothing
    }
    EXPECT_GT(console->MaxWaitMs(), 0) << "a frame waits: the door's waits are cut short";
    drawn = read_master();
    for (int i = 0; i < 100 && (i < 3 || console->MaxWaitMs() > 0); ++i) {
      console->Refresh();
      drawn += read_master();
    }
    EXPECT_EQ(console->MaxWaitMs(), -1) << "everything went out";
    ASSERT_GE(drawn.size(), filled);
    drawn.erase(0, filled);
    testing::TerminalModel term;
    term.Feed(drawn);
    for (int row = 0; row < 20; ++row) {
      const std::string text = "frame 199 row " + std::to_string(row);
      EXPECT_EQ(term.Row(row + 1), text + std::string(80 - text.size(), ' '));
    }
    EXPECT_LT(drawn.size(), 100000u) << "frames were skipped, not queued";

    // Stuck again at the end: the give-back sequence still goes out and the modes come back.
    fcntl(slave, F_SETFL, O_NONBLOCK);
    while (write(slave, "f", 1) > 0) {
    }
    fcntl(slave, F_SETFL, 0);
    console->WriteStandardOutput("\x1b[2Jlast");
    console->Refresh();
    console->Restore();
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameModes(before, after));
  const std::string tail = read_master();
  const std::string give_back = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[25;1H\r\n";
  ASSERT_GE(tail.size(), give_back.size());
  EXPECT_EQ(tail.substr(tail.size() - give_back.size()), give_back);
  EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0) << "the shell's descriptor stays blocking";
  close(slave);
  close(master);
}

TEST(TerminalConsoleTest, NotATerminal) {
  EXPECT_EQ(TerminalConsole::Open(-1, -1), nullptr);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(TerminalConsole::Open(fds[1], fds[0], UniqueFd(fds[0])), nullptr);
  EXPECT_LT(fcntl(fds[0], F_GETFD), 0) << "what the console had opened is closed";
  close(fds[1]);
}

}  // namespace
}  // namespace tarvelin::platform
