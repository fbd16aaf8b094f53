#include "platform/console/console_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/program_end.h"
#include "support/console_expect.h"

namespace tarvelin::platform {
namespace {

class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int write_fd() const { return fds_[1]; }
  std::string Drain() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fds_[2];
};

TEST(StreamConsoleTest, LibraryMessagesAsPlainLinesThenTheStreamAsBytes) {
  Pipe pipe;
  StreamConsole console(pipe.write_fd(), /*keep_screen=*/true);
  console.ClrScr();
  console.WriteStandardOutput("\a");
  console.SetTextAttr(12);
  console.WriteStandardOutput("Configuration file not found!\r\n");
  console.WriteStandardOutput("half a line\x1b[1m");
  EXPECT_EQ(pipe.Drain(), "Configuration file not found!\n");
  console.RebindStandardOutput();
  console.WriteStandardOutput("\x1b[0;1;33;40mHello\r\n\x0c");
  // Control characters are no part of a plain line; the stream after rebinding is kept whole.
  EXPECT_EQ(pipe.Drain(), "half a line[1m\n\x1b[0;1;33;40mHello\r\n\x0c");
  console.WriteStandardOutput("More [Y/n]");
  EXPECT_EQ(pipe.Drain(), "");  // buffered until the wait for the answer
  console.Refresh();
  EXPECT_EQ(pipe.Drain(), "More [Y/n]");
  console.WriteStandardOutput("x");
  console.Delay(0);
  EXPECT_EQ(pipe.Drain(), "x");
  console.WriteStandardOutput("y");
  console.Restore();
  EXPECT_EQ(pipe.Drain(), "y");
  // The screen took the stream too.
  EXPECT_EQ(console.screen().DumpText(), testing::ExpectedText({{1, "More [Y/n]xy"}}));
  EXPECT_FALSE(console.KeyPressed());
}

TEST(StreamConsoleTest, FullBufferIsWritten) {
  Pipe pipe;
  StreamConsole console(pipe.write_fd());
  console.RebindStandardOutput();
  const std::string block(StreamConsole::kBufferSize, 'a');
  console.WriteStandardOutput(block);
  EXPECT_EQ(pipe.Drain(), block);
}

// A pipe that a BBS captures but does not drain: the console never waits for it. What waits
// for the reader is bounded, whole lines are dropped past the bound, and the stream goes on at
// a line start once the reader takes bytes again.
TEST(StreamConsoleTest, APipeNobodyReadsLosesWholeLinesNeverTheDoor) {
  Pipe pipe;
  const int flags = fcntl(pipe.write_fd(), F_GETFL);
  fcntl(pipe.write_fd(), F_SETFL, flags | O_NONBLOCK);
  std::size_t filled = 0;
  for (ssize_t n; (n = write(pipe.write_fd(), "f", 1)) > 0;) filled += static_cast<size_t>(n);
  fcntl(pipe.write_fd(), F_SETFL, flags);  // blocking, as a BBS hands it over

  StreamConsole console(pipe.write_fd());
  console.RebindStandardOutput();
  constexpr int kLines = 20000;  // about 300 KB, far beyond the backlog bound
  for (int i = 0; i < kLines; ++i) {
    console.WriteStandardOutput("\x1b[0;1;33;40mline " + std::to_string(i) + "\r\n");
    console.Refresh();
  }
  std::string got = pipe.Drain();
  ASSERT_GE(got.size(), filled);
  got.erase(0, filled);
  for (int i = 0; i < 20; ++i) {
    console.Refresh();
    got += pipe.Drain();
  }
  EXPECT_LE(got.size(), StreamConsole::kBacklogLimit + 4096) << "the backlog is bounded";
  // The reader keeps up again: the stream goes on at the next line start.
  for (int i = kLines; i < kLines + 100; ++i) {
    console.WriteStandardOutput("\x1b[0;1;33;40mline " + std::to_string(i) + "\r\n");
    got += pipe.Drain();
  }
  console.WriteStandardOutput("final\r\n");
  console.Restore();
  got += pipe.Drain();

  // Whole lines only, in order, with a gap where lines were dropped, then the end.
  const std::string final_line = "final\r\n";
  ASSERT_GE(got.size(), final_line.size());
  EXPECT_EQ(got.substr(got.size() - final_line.size()), final_line);
  got.resize(got.size() - final_line.size());
  int last = -1;
  int gaps = 0;
  for (std::size_t at = 0; at < got.size();) {
    const std::size_t end = got.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << got.substr(at);
    const std::string line = got.substr(at, end - at);
    const std::string head = "\x1b[0;1;33;40mline ";
    ASSERT_EQ(line.substr(0, head.size()), head) << line;
    const int n = std::stoi(line.substr(head.size()));
    EXPECT_GT(n, last);
    if (n != last + 1) ++gaps;
    last = n;
    at = end + 2;
  }
  EXPECT_EQ(gaps, 1);
  EXPECT_EQ(last, kLines + 99);
}

TEST(StreamConsoleTest, FailingWriteEndsTheProgramWithTheIoError) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    StreamConsole console(fd);
    console.RebindStandardOutput();
    int code = -1;
    try {
      console.WriteStandardOutput("line\r\n");
    } catch (const ProgramEnd& end) {
      code = end.code();
    }
    EXPECT_EQ(code, 101);
    console.WriteStandardOutput("more\r\n");  // a stream that failed takes nothing more
    console.Refresh();
    console.Restore();
  }
  close(fd);
}

}  // namespace
}  // namespace tarvelin::platform
