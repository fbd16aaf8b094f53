#include "platform/end_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "platform/program_end.h"

namespace tarvelin::platform {
namespace {

TEST(EndReportTest, OneLineForEveryEndThatSaysWhy) {
  EXPECT_EQ(EndReportLine(0, ""), "");
  EXPECT_EQ(EndReportLine(5, FileFailureText("DORINFO1.DEF not found in", "/sbbs/node1/", 0)),
            "tarvelin: DORINFO1.DEF not found in /sbbs/node1/ (exit 5)");
  // An end with code 0 that had a reason (a start-up failure) is reported too.
  EXPECT_EQ(EndReportLine(0, FileFailureText("TARVELIN.CFG not found in", "/door", ENOENT)),
            "tarvelin: TARVELIN.CFG not found in /door: No such file or directory (exit 0)");
}

TEST(EndReportTest, ControlCharactersAreShownEscapedAndLongReasonsCut) {
  EXPECT_EQ(EndReportLine(0, "port line \"COM1\x1b]0;owned\a\x7f\""),
            "tarvelin: port line \"COM1\\x1b]0;owned\\x07\\x7f\" (exit 0)");
  EXPECT_EQ(EndReportLine(101, std::string(5000, 'a')),
            "tarvelin: " + std::string(400, 'a') + "... (exit 101)");
}

// The reason travels with the end: a failure inside the exit procedure replaces the body's
// end and reason with its own, or with none.
TEST(EndReportTest, TheReasonFollowsTheCodeThroughTheExitProcedure) {
  auto body = [] { Halt(101, "cannot write /node/EXITINFO.BBS: No space left on device"); };
  ProgramEnd end = RunProgram(body, [] {});
  EXPECT_EQ(end.code(), 101);
  EXPECT_EQ(end.reason(), "cannot write /node/EXITINFO.BBS: No space left on device");

  end = RunProgram(body, [] { Halt(4, "EXITINFO.BBS gone from /node/"); });
  EXPECT_EQ(end.code(), 4);
  EXPECT_EQ(end.reason(), "EXITINFO.BBS gone from /node/");

  end = RunProgram(body, [] { Halt(4); });
  EXPECT_EQ(end.code(), 4);
  EXPECT_EQ(end.reason(), "");

  end = RunProgram([] { throw std::bad_alloc(); }, [] {});
  EXPECT_EQ(end.code(), kExitOutOfMemory);
  EXPECT_EQ(end.reason(), "out of memory");

  // A reason given earlier does not reach a later end that gives none.
  try {
    Halt(5, "DORINFO1.DEF not found in /node/");
  } catch (const ProgramEnd&) {
  }
  EXPECT_EQ(RunProgram([] { Halt(1); }, [] {}).reason(), "");
}

// Standard error replaced for one test by a descriptor of the test's choice.
class StandardErrorAs {
 public:
  explicit StandardErrorAs(int fd) : saved_(dup(STDERR_FILENO)) { dup2(fd, STDERR_FILENO); }
  ~StandardErrorAs() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

std::string ReadAvailable(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(EndReportTest, StandardErrorGetsTheLineUnlessItIsTheCallersLine) {
  int log[2];
  ASSERT_EQ(pipe(log), 0);
  const std::string reason = "EXITINFO.BBS not found in /node/";
  {
    StandardErrorAs err(log[1]);
    WriteEndReport(4, reason, {});
  }
  EXPECT_EQ(ReadAvailable(log[0]), "tarvelin: EXITINFO.BBS not found in /node/ (exit 4)\n");

  // inetd: the caller's socket is standard input, output and error at once.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int line_in = dup(sv[1]);
  const int line_out = dup(sv[1]);
  {
    StandardErrorAs err(sv[1]);
    const int line_fds[] = {line_in, line_out};
    WriteEndReport(4, reason, line_fds);
    // A descriptor of another file is not the line: standard error is written.
    const int other_fds[] = {log[1]};
    WriteEndReport(5, reason, other_fds);
  }
  EXPECT_EQ(ReadAvailable(sv[0]), "tarvelin: EXITINFO.BBS not found in /node/ (exit 5)\n");
  for (int fd : {log[0], log[1], sv[0], sv[1], line_in, line_out}) close(fd);
}

TEST(EndReportTest, AFullPipeOnStandardErrorDoesNotHoldTheEnd) {
  int log[2];
  ASSERT_EQ(pipe(log), 0);
  fcntl(log[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(log[1], block.data(), block.size()) > 0) {
  }
  fcntl(log[1], F_SETFL, 0);  // as a BBS hands it over: blocking
  {
    StandardErrorAs err(log[1]);
    WriteEndReport(1, "stopped by SIGTERM", {});  // returns: the line is dropped
  }
  EXPECT_EQ(fcntl(log[1], F_GETFL) & O_NONBLOCK, 0) << "the descriptor's mode is left as it was";
  close(log[0]);
  close(log[1]);
}

}  // namespace
}  // namespace tarvelin::platform
