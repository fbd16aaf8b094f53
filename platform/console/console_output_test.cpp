#include "platform/console/console_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/temp_dir.h"

namespace tarvelin::platform {
namespace {

// Fills the pipe or socket behind fd until a write would block, then leaves fd blocking.
void Fill(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "f", 1) > 0) {
  }
  fcntl(fd, F_SETFL, flags);
}

std::string ReadAll(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  fcntl(fd, F_SETFL, flags);
  return out;
}

std::string Payload() {
  std::string s;
  for (int i = 0; i < 5000; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

// A pipe that nobody reads takes nothing; the bytes wait, in order, until it is read again.
// The blocking descriptor shared with the shell or BBS keeps its blocking mode.
TEST(ConsoleOutputTest, AFullPipeKeepsTheBytesWithoutBlocking) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Fill(p[1]);
  const std::string payload = Payload();
  ConsoleOutput out(p[1], /*exclusive=*/false);
  EXPECT_TRUE(out.Write(payload));  // returns at once
  EXPECT_EQ(out.pending(), payload.size());
  EXPECT_EQ(fcntl(p[1], F_GETFL) & O_NONBLOCK, 0);
  EXPECT_FALSE(out.Drain(20)) << "a reader that does not read keeps it pending";

  std::string got = ReadAll(p[0]);
  ASSERT_GT(got.size(), 0u);
  got.clear();  // the filling
  while (out.pending() > 0) {
    EXPECT_TRUE(out.Send());
    got += ReadAll(p[0]);
  }
  got += ReadAll(p[0]);
  EXPECT_EQ(got, payload);
  EXPECT_EQ(fcntl(p[1], F_GETFL) & O_NONBLOCK, 0);
  close(p[0]);
  close(p[1]);
}

// A socket cannot be opened anew: each write switches the shared file to non-blocking for its
// own moment and back.
TEST(ConsoleOutputTest, ASocketIsSwitchedOnlyForEachWrite) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Fill(sv[1]);
  ConsoleOutput out(sv[1], false);
  EXPECT_EQ(out.fd(), sv[1]);
  EXPECT_TRUE(out.Write("more"));
  EXPECT_EQ(out.pending(), 4u);
  EXPECT_EQ(fcntl(sv[1], F_GETFL) & O_NONBLOCK, 0);
  close(sv[0]);
  close(sv[1]);
}

TEST(ConsoleOutputTest, ARegularFileIsWrittenAsItIs) {
  testing::TempDir dir;
  const int fd = open(dir.Join("out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(fd, 0);
  {
    ConsoleOutput out(fd, false);
    EXPECT_EQ(out.fd(), fd) << "the file's offset stays shared with its other users";
    EXPECT_TRUE(out.Write("abc"));
    EXPECT_EQ(out.pending(), 0u);
  }
  close(fd);
  EXPECT_EQ(dir.Read("out"), "abc");
}

// A reader that went away is a failure of the descriptor, not a wait.
TEST(ConsoleOutputTest, AClosedReaderIsAFailure) {
  signal(SIGPIPE, SIG_IGN);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ConsoleOutput out(p[1], false);
  close(p[0]);
  EXPECT_FALSE(out.Write("lost"));
  EXPECT_EQ(errno, EPIPE);
  EXPECT_EQ(out.pending(), 0u);
  close(p[1]);
}

}  // namespace
}  // namespace tarvelin::platform
