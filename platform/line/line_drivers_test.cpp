#include "platform/line/line_drivers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarvelin::platform {
namespace {

// Walks the order of precedence: TARVELIN_LINE first, then the variable of that very port, then
// the device. TARVELIN_COM2 serves port 1 and leaves port 0 at /dev/ttyS0.
TEST(LineNameForPort, ChoiceTable) {
  struct Case {
    std::map<std::string, std::string> env;
    int port;
    std::string line_name;
  };
  const std::vector<Case> cases = {
      {{}, 0, "/dev/ttyS0"},
      {{}, 3, "/dev/ttyS3"},
      {{{"TARVELIN_COM2", "tcp:bbs:2323"}}, 1, "tcp:bbs:2323"},
      {{{"TARVELIN_COM2", "tcp:bbs:2323"}}, 0, "/dev/ttyS0"},
      {{{"TARVELIN_COM4", "/dev/ttyUSB0"}}, 3, "/dev/ttyUSB0"},
      {{{"TARVELIN_LINE", "stdio"}, {"TARVELIN_COM1", "fd:3"}}, 0, "stdio"},
      {{{"TARVELIN_LINE", "telnet:fd:4"}}, 2, "telnet:fd:4"},
      {{{"TARVELIN_LINE", ""}, {"TARVELIN_COM1", "fd:3"}}, 0, "fd:3"},  // empty is unset
      {{{"TARVELIN_COM1", ""}}, 0, "/dev/ttyS0"},
  };
  for (const Case& c : cases) {
    const GetEnv get_env = [&c](const char* name) -> const char* {
      auto it = c.env.find(name);
      // The pointer leads into the map of the case, which outlives the call.
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(LineNameForPort(c.port, get_env), c.line_name) << c.port;
  }
  // nullptr makes an empty std::function, which must behave like an environment without variables.
  EXPECT_EQ(LineNameForPort(1, nullptr), "/dev/ttyS1");
}

// TARVELIN_OUTPUT_BOUND: whole seconds from 1 to 3600; anything else keeps the half minute.
TEST(OutputBoundMs, WholeSecondsInRangeOrTheDefault) {
  const std::vector<std::pair<const char*, int>> cases = {
      {nullptr, 30000},       {"", 30000},   {"2", 2000},     {"1", 1000},
      {"3600", 3600000},      {"0", 30000},  {"3601", 30000}, {"-5", 30000},
      {"2s", 30000},          {" 2", 30000}, {"1.5", 30000},  {"+2", 30000},
      {"99999999999", 30000},
  };
  for (const auto& [setting, ms] : cases) {
    EXPECT_EQ(OutputBoundMs(setting), ms) << (setting ? setting : "(unset)");
  }
}

// The descriptors the caller's line uses come from the same choice of line as LineNameForPort,
// for every port, since the console and standard error are settled before the drop file names
// the port. An empty TARVELIN_LINE is unset here too.
TEST(CallerLineDescriptors, FollowTheChoiceOfLine) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<int> fds;
  };
  // With TARVELIN_LINE set, the COM variables add nothing: fd:3 wins over a COM1 of stdio. Without
  // it every port counts, so COM1 and COM3 together give 0, 1 and 5. Connections and malformed
  // numbers give no descriptor.
  const std::vector<Case> cases = {
      {{}, {}},
      {{{"TARVELIN_LINE", "stdio"}}, {0, 1}},
      {{{"TARVELIN_LINE", "telnet:stdio"}, {"TARVELIN_COM1", "fd:3"}}, {0, 1}},
      {{{"TARVELIN_LINE", ""}, {"TARVELIN_COM1", "stdio"}}, {0, 1}},
      {{{"TARVELIN_COM3", "telnet:fd:5"}, {"TARVELIN_COM1", "stdio"}}, {0, 1, 5}},
      {{{"TARVELIN_LINE", "fd:3"}, {"TARVELIN_COM1", "stdio"}}, {3}},
      {{{"TARVELIN_LINE", "tcp:127.0.0.1:2323"}}, {}},
      {{{"TARVELIN_COM2", "fd:x"}}, {}},
  };
  for (const Case& c : cases) {
    const GetEnv get_env = [&c](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    std::vector<int> fds = CallerLineDescriptors(get_env);
    // The expected lists are in ascending order; the order in which ports add descriptors is not
    // part of the test.
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, c.fds) << (c.env.empty() ? "" : c.env.begin()->first);
  }
}

// Standard output (or error) is the caller's line when it is one of the line's descriptors or
// the same open file as one: inetd gives the socket as 0, 1 and 2.
TEST(CallerLineDescriptors, SameOpenFileCountsAsTheLine) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // dup gives a new number for the same open file, as inetd does with the caller's socket; sv[0],
  // the other end of the pair, is a different file.
  const int copy = dup(sv[1]);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_TRUE(IsCallerLine(sv[1], {sv[1]}));
  EXPECT_TRUE(IsCallerLine(copy, {sv[1]}));
  EXPECT_FALSE(IsCallerLine(sv[0], {sv[1]}));
  EXPECT_FALSE(IsCallerLine(p[1], {sv[1], 99}));
  EXPECT_FALSE(IsCallerLine(copy, {}));
  for (int fd : {sv[0], sv[1], copy, p[0], p[1]}) close(fd);
}

TEST(OpenLine, FailuresGiveALineWithoutCarrierAndAReason) {
  // The names fail at different steps. fd:x1 and fd:-1 are not numbers, while fd:999999 is one but
  // is expected not to be open. The tcp names lack a host or a port and are refused before any
  // lookup, so the test needs no network.
  for (const char* line_name : {"/nonexistent/ttyS9", "", "telnet:", "fd:", "fd:x1", "fd:-1",
                                "fd:999999", "tcp:", "tcp:nohostnoport", "tcp:127.0.0.1:"}) {
    auto line = OpenLine(line_name);
    ASSERT_NE(line, nullptr) << line_name;
    EXPECT_FALSE(line->Carrier()) << line_name;
    EXPECT_EQ(line->Status() & kStatusCharWaiting, 0) << line_name;
    // The reason must repeat the name exactly as given, including a telnet prefix that has already
    // been stripped.
    EXPECT_TRUE(line->LossReason().starts_with("line " + std::string(line_name) + ": "))
        << line_name << ": " << line->LossReason();
    // A dead line still has to accept output and release quietly, since the session goes through
    // the same calls as on a live one.
    line->Transmit('x');
    line->Release();
  }
}

// A line descriptor must be a socket, a terminal or a pipe, and one the door was started
// with: a regular file (the nodelist the door opened itself, or a file handed over by mistake)
// never gets the session written into it. As fd:N it is both sides of the line, so it must be
// open both ways: a pipe's end would take the session and never give a key.
TEST(OpenLine, OnlyInheritedTwoWaySocketsAndTerminals) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int file_fd = fileno(file);
  int sv[2], pipe_fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int tty = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  const InheritedDescriptors inherited = InheritedDescriptors::Snapshot();
  const int opened_later = dup(sv[0]);  // a socket, but not one the door was started with
  ASSERT_GE(opened_later, 0);

  struct Case {
    int fd;
    std::string error;  // empty: the line opens
  };
  auto named = [](int fd) { return "descriptor " + std::to_string(fd); };
  const std::string kinds = ": the line must be a socket, a terminal or a pipe";
  const std::string both = ": the line must be open for reading and writing";
  const Case cases[] = {
      {sv[0], ""},
      {tty, ""},
      // One descriptor is both sides of the line: a pipe's end is open one way only.
      {pipe_fds[0], named(pipe_fds[0]) + " is open for reading only" + both},
      {pipe_fds[1], named(pipe_fds[1]) + " is open for writing only" + both},
      {file_fd, named(file_fd) + " is a regular file" + kinds},
      {devnull, named(devnull) + " is a device that is not a terminal" + kinds},
      {opened_later,
       named(opened_later) + " was not handed to the door (it is one the door opened itself)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fd);
    const std::string name = "fd:" + std::to_string(c.fd);
    auto line = OpenLine(name, &inherited);
    EXPECT_EQ(line->LossReason(), c.error.empty() ? "" : "line " + name + ": " + c.error);
    EXPECT_EQ(line->Carrier(), c.error.empty());
  }
  close(opened_later);
  for (const int fd : {sv[0], sv[1], pipe_fds[0], pipe_fds[1], tty, master, devnull}) close(fd);
  std::fclose(file);
}

// Returns fewer than n bytes when nothing arrives for two seconds or the other end closes, so a
// missing byte shows up as a failed comparison and not as a hang.
std::string ReadSome(int fd, std::size_t n) {
  std::string got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    char buf[256];
    // Never takes more than was asked for; extra bytes stay in the descriptor for a later read.
    const ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}

TEST(OpenLine, InheritedDescriptorWithTelnet) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  auto line = OpenLine("telnet:fd:" + std::to_string(sv[0]));
  EXPECT_TRUE(line->Carrier()) << line->LossReason();
  line->Transmit(0xFF);
  line->Flush();
  // Eight bytes: opening the line sends two telnet offers of three bytes each, WILL ECHO and WILL
  // SUPPRESS-GO-AHEAD, and the data byte 0xFF follows doubled, because a single one would start a
  // command.
  EXPECT_EQ(ReadSome(sv[1], 8), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFF");
  line.reset();
  // An inherited descriptor stays open: it is the BBS's.
  EXPECT_EQ(write(sv[0], "k", 1), 1);
  close(sv[0]);
  close(sv[1]);
}

TEST(OpenLine, TcpConnectsToAListeningBbs) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the kernel picks a free one, and getsockname below reads
  // which.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  // Connecting before accept does not block the single thread: the kernel completes the connection
  // for a listening socket and queues it.
  auto line = OpenLine("tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  ASSERT_TRUE(line->Carrier()) << line->LossReason();
  const int bbs = accept(listener, nullptr, nullptr);
  line->Transmit('D');
  line->Flush();
  EXPECT_EQ(ReadSome(bbs, 1), "D");
  EXPECT_EQ(write(bbs, "Q", 1), 1);
  pollfd p{line->PollFd(), POLLIN, 0};
  // Waits for the byte to arrive, because Status looks at the socket once without waiting.
  poll(&p, 1, 2000);
  // Flush makes the next Status look at the device at once, whatever its limit of one look per
  // millisecond.
  line->Flush();
  ASSERT_NE(line->Status() & kStatusCharWaiting, 0);
  EXPECT_EQ(line->Receive(), 'Q');
  close(bbs);
  close(listener);
}

// A BBS that starts the door on a cooked pty for stdio: raw for the run, restored at the end.
TEST(OpenLine, StdioTtyIsRawForTheRunAndRestored) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios cooked{};
  tcgetattr(slave, &cooked);
  // These flags are switched on explicitly so that the test can see them go off and come back,
  // whatever modes the pty starts with.
  cooked.c_iflag |= ICRNL | ISTRIP;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_lflag |= ECHO | ICANON;
  tcsetattr(slave, TCSANOW, &cooked);

  // Text the test program still has buffered would otherwise go into the pty once descriptor 1 is
  // replaced.
  std::fflush(stdout);
  const int saved_in = dup(0), saved_out = dup(1);
  dup2(slave, 0);
  dup2(slave, 1);
  auto line = OpenLine("stdio");
  termios during{};
  tcgetattr(0, &during);
  // Results are only stored while 0 and 1 are the pty; a failed expectation reported here would
  // print into it.
  const bool carrier = line->Carrier();
  line->Transmit('\n');
  // Release writes out the gathered newline before it restores the modes; the other way round,
  // ONLCR would turn it into CR LF.
  line->Release();
  termios after{};
  tcgetattr(0, &after);
  // Destroyed before 0 and 1 are put back, so the line never works on the test program's own input
  // and output.
  line.reset();
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  close(saved_in);
  close(saved_out);

  EXPECT_TRUE(carrier);
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(during.c_iflag & (ICRNL | ISTRIP), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_EQ(after.c_iflag, cooked.c_iflag);
  EXPECT_EQ(after.c_oflag, cooked.c_oflag);
  // Reading one byte is enough: had output processing been on, the first byte would be CR.
  EXPECT_EQ(ReadSome(master, 1), "\n");  // no CR added while raw
  close(slave);
  close(master);
}

}  // namespace
}  // namespace tarvelin::platform
