#include "platform/syslog_report.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tarvelin::platform {
namespace {

std::vector<std::string>& Sent() {
  static std::vector<std::string> sent;
  return sent;
}

// The syslog sink replaced by a list, and standard error by the door's end of a socket (as inetd
// hands a connection over) for one test.
class SyslogReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sent().clear();
    SetSyslogSink([](std::string_view line) { Sent().emplace_back(line); });
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv_), 0);
    saved_ = dup(STDERR_FILENO);
  }
  void TearDown() override {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(sv_[0]);
    close(sv_[1]);
    SetSyslogSink(nullptr);
  }
  void StandardErrorIsTheLine() { dup2(sv_[1], STDERR_FILENO); }
  int sv_[2] = {-1, -1};
  int saved_ = -1;
};

TEST_F(SyslogReportTest, TheEndGoesToSyslogWhereStandardErrorIsTheCallersLine) {
  StandardErrorIsTheLine();
  const int line_fds[] = {0, 1, sv_[1]};
  SyslogEndReport("tarvelin: DORINFO1.DEF not found in /srv/guest1/ (exit 5)", line_fds, false);
  EXPECT_EQ(Sent(), std::vector<std::string>{"DORINFO1.DEF not found in /srv/guest1/ (exit 5)"});
  // With TARVELIN_LOG set the door log has the end; a normal end leaves no line at all.
  SyslogEndReport("tarvelin: DORINFO1.DEF not found in /srv/guest1/ (exit 5)", line_fds, true);
  SyslogEndReport("", line_fds, false);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(SyslogReportTest, NothingWhereStandardErrorIsTheSysops) {
  const int line_fds[] = {sv_[1]};  // the line is a socket; standard error something else
  SyslogEndReport("tarvelin: carrier lost: the caller hung up (exit 1)", line_fds, false);
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace tarvelin::platform
