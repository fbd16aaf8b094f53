#include "platform/end_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/program_end.h"

namespace tarvelin::platform {
namespace {

class EndReportTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearEndReason(); }
  void TearDown() override { ClearEndReason(); }
};

TEST_F(EndReportTest, OneLineForEveryEndButTheNormalOne) {
  EXPECT_EQ(EndReportLine(0), "");
  RecordEndReason(FileFailureText("DORINFO1.DEF not found in", "/sbbs/node1/", 0));
  EXPECT_EQ(EndReportLine(5), "tarvelin: DORINFO1.DEF not found in /sbbs/node1/ (exit 5)");
  // An end with code 0 that had a reason (a start-up failure) is reported too.
  RecordEndReason(FileFailureText("TARVELIN.CFG not found in", "/door", ENOENT));
  EXPECT_EQ(EndReportLine(0),
            "tarvelin: TARVELIN.CFG not found in /door: No such file or directory (exit 0)");
  ClearEndReason();
  EXPECT_EQ(EndReportLine(2), "tarvelin: the caller's time is used up (exit 2)");
  EXPECT_EQ(EndReportLine(101), "tarvelin: a file could not be written (disk full?) (exit 101)");
}

TEST_F(EndReportTest, ControlCharactersAreShownEscapedAndLongReasonsCut) {
  RecordEndReason("port line \"COM1\x1b]0;owned\a\x7f\"");
  EXPECT_EQ(EndReportLine(0), "tarvelin: port line \"COM1\\x1b]0;owned\\x07\\x7f\" (exit 0)");
  RecordEndReason(std::string(5000, 'a'));
  const std::string line = EndReportLine(101);
  EXPECT_EQ(line, "tarvelin: " + std::string(400, 'a') + "... (exit 101)");
}

// The reason follows the exit code: a failure inside the exit procedure replaces the body's
// reason with its own, or with none (then the generic text of its code is shown).
TEST_F(EndReportTest, TheReasonFollowsTheCodeThroughTheExitProcedure) {
  auto body = [] { Halt(101, "cannot write /node/EXITINFO.BBS: No space left on device"); };
  EXPECT_EQ(RunProgram(body, [] {}), 101);
  EXPECT_EQ(EndReason(), "cannot write /node/EXITINFO.BBS: No space left on device");

  EXPECT_EQ(RunProgram(body, [] { Halt(4, "EXITINFO.BBS gone from /node/"); }), 4);
  EXPECT_EQ(EndReason(), "EXITINFO.BBS gone from /node/");

  EXPECT_EQ(RunProgram(body, [] { Halt(4); }), 4);
  EXPECT_EQ(EndReason(), "");
  EXPECT_EQ(EndReportLine(4), "tarvelin: EXITINFO.BBS not found (exit 4)");

  EXPECT_EQ(RunProgram([] { throw std::bad_alloc(); }, [] {}), kExitOutOfMemory);
  EXPECT_EQ(EndReportLine(kExitOutOfMemory), "tarvelin: out of memory (exit 203)");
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

TEST_F(EndReportTest, StandardErrorGetsTheLineUnlessItIsTheCallersLine) {
  int log[2];
  ASSERT_EQ(pipe(log), 0);
  RecordEndReason("EXITINFO.BBS not found in /node/");
  {
    StandardErrorAs err(log[1]);
    WriteEndReport(4, {});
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
    WriteEndReport(4, line_fds);
    // A descriptor of another file is not the line: standard error is written.
    const int other_fds[] = {log[1]};
    WriteEndReport(5, other_fds);
  }
  EXPECT_EQ(ReadAvailable(sv[0]), "tarvelin: EXITINFO.BBS not found in /node/ (exit 5)\n");
  for (int fd : {log[0], log[1], sv[0], sv[1], line_in, line_out}) close(fd);
}

TEST_F(EndReportTest, AFullPipeOnStandardErrorDoesNotHoldTheEnd) {
  int log[2];
  ASSERT_EQ(pipe(log), 0);
  fcntl(log[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(log[1], block.data(), block.size()) > 0) {
  }
  fcntl(log[1], F_SETFL, 0);  // as a BBS hands it over: blocking
  RecordEndReason("stopped by SIGTERM");
  {
    StandardErrorAs err(log[1]);
    WriteEndReport(1, {});  // returns: the line is dropped
  }
  EXPECT_EQ(fcntl(log[1], F_GETFL) & O_NONBLOCK, 0) << "the descriptor's mode is left as it was";
  close(log[0]);
  close(log[1]);
}

}  // namespace
}  // namespace tarvelin::platform
