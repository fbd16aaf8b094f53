#include "platform/line/line_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/line/line_tty.h"
#include "platform/program_end.h"
#include "platform/termination.h"
#include "platform/waiter.h"
#include "support/end_code.h"
#include "support/waiter_fake.h"

namespace tarvelin::platform {
namespace {

enum class Kind { kSocket, kPty };

void PrintTo(Kind kind, std::ostream* os) {
  *os << (kind == Kind::kSocket ? "Socket" : "Pty");
}

// A line on one end of a socketpair or on the slave of a pty (in the cooked modes a BBS starts
// it in), and the peer's end: the other socket or the pty master.
struct Rig {
  std::unique_ptr<Line> line;
  int peer = -1;
  int line_fd = -1;
  // The line's clock where MakeRig gave it the test's (test_clock): it moves only when told.
  std::int64_t now_ns = 1'000'000'000;
  ~Rig() {
    line.reset();
    if (peer >= 0) close(peer);
  }
  void ClosePeer() {
    close(peer);
    peer = -1;
  }
};

int OpenCookedPty(int* master) {
  *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) return -1;
  const int slave = open(ptsname(*master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  tcgetattr(slave, &t);
  t.c_iflag |= ICRNL | ISTRIP | IXON;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ECHO | ICANON | ISIG;
  tcsetattr(slave, TCSANOW, &t);
  return slave;
}

void MakeRig(Rig* rig, Kind kind, FdLineOptions options = {}, bool test_clock = false) {
  if (test_clock) options.monotonic_ns = [rig] { return rig->now_ns; };
  int fd = -1;
  if (kind == Kind::kSocket) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    fd = sv[0];
    rig->peer = sv[1];
  } else {
    fd = OpenCookedPty(&rig->peer);
    ASSERT_GE(fd, 0);
  }
  rig->line_fd = fd;
  rig->line = MakeFdLine(UniqueFd(fd), options);
}

void WritePeer(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// What the peer receives: reads until n bytes have come, or nothing more comes for wait_ms.
std::string ReadPeer(int fd, std::size_t n, int wait_ms = 2000) {
  std::string got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) break;
    char buf[4096];
    const ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}

// The caller's keys as the kit takes them: wait in poll, Flush (as before every wait), then
// Receive while Status reports a character.
std::string ReceiveKeys(Line& line, std::size_t n) {
  std::string keys;
  for (int idle = 0; keys.size() < n && idle < 20;) {
    pollfd p{line.PollFd(), POLLIN, 0};
    if (poll(&p, 1, 100) == 0) ++idle;
    line.Flush();
    while (keys.size() < n && (line.Status() & kStatusCharWaiting) != 0) {
      keys.push_back(static_cast<char>(line.Receive()));
    }
  }
  return keys;
}

// Moves a test clock past the transmit buffer's delay (10 ms).
void LetTheDelayRunOut(Rig& rig) {
  rig.now_ns += 10'000'000;
}

// As the kit's remote line layer sends: unbuffered, each character first waits for the output
// buffer to be empty.
void TransmitAll(Line& line, const std::string& bytes, bool buffered = false) {
  for (char c : bytes) {
    if (!buffered) line.WaitOutputEmpty();
    line.Transmit(static_cast<std::uint8_t>(c));
  }
}

class LineOn : public ::testing::TestWithParam<Kind> {};

TEST_P(LineOn, BytesBothWaysUntranslated) {
  Rig rig;
  MakeRig(&rig, GetParam());
  // On the pty: no CR added to LF, no echo, CR not turned into LF, bit 7 kept.
  TransmitAll(*rig.line, "AB\r\n\n\xFF\x80z");
  rig.line->Flush();
  EXPECT_EQ(ReadPeer(rig.peer, 8), "AB\r\n\n\xFF\x80z");
  // (XON/XOFF stays the tty's business: Ctrl-S and Ctrl-Q are not sent here.)
  WritePeer(rig.peer, "x\r\xFFy\x80\x01");
  EXPECT_EQ(ReceiveKeys(*rig.line, 6), "x\r\xFFy\x80\x01");
  EXPECT_EQ(ReadPeer(rig.peer, 1, 50), "");  // nothing echoed
  EXPECT_TRUE(rig.line->Carrier());
}

// However the other side ends a line (CR NUL and CR LF from telnet clients on a raw socket,
// LF alone from a cooked pty, CR alone), it arrives as one CR; a pair split across two reads is
// still one Enter, and a NUL or LF that follows no CR is not eaten.
TEST_P(LineOn, EnterArrivesAsOneCrHoweverItIsSent) {
  Rig rig;
  MakeRig(&rig, GetParam());
  WritePeer(rig.peer, std::string("a\r\0b\r\nc\nd\r", 10));
  EXPECT_EQ(ReceiveKeys(*rig.line, 8), "a\rb\rc\rd\r");
  WritePeer(rig.peer, std::string("\0e\r", 3));  // the NUL of a CR NUL split across reads
  EXPECT_EQ(ReceiveKeys(*rig.line, 2), "e\r");
  WritePeer(rig.peer, "\nf\n\n");  // the LF of a CR LF split, then two lone LFs
  EXPECT_EQ(ReceiveKeys(*rig.line, 3), "f\r\r");
  WritePeer(rig.peer, std::string("\0g\n", 3));  // a NUL after no CR is a key of its own
  EXPECT_EQ(ReceiveKeys(*rig.line, 3), std::string("\0g\r", 3));
}

// Keys typed before the door started are dropped; what comes after is kept.
TEST_P(LineOn, DiscardInputDropsWhatIsWaiting) {
  Rig rig;
  MakeRig(&rig, GetParam());
  WritePeer(rig.peer, "early\r");
  pollfd p{rig.line_fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);  // the bytes have reached the line's side
  rig.line->Flush();
  ASSERT_NE(rig.line->Status() & kStatusCharWaiting, 0);  // some already in the line's buffer
  rig.line->DiscardInput();
  EXPECT_EQ(rig.line->Status() & kStatusCharWaiting, 0);
  // Whatever of "early\r" were left would come before the k: the first key is the k, and then
  // nothing waits.
  WritePeer(rig.peer, "k");
  EXPECT_EQ(ReceiveKeys(*rig.line, 1), "k");
  rig.line->Flush();
  EXPECT_EQ(rig.line->Status() & kStatusCharWaiting, 0);
  EXPECT_TRUE(rig.line->Carrier());
}

// Bytes the line has read from its descriptor are there only in the line's buffer: until they
// are taken the line asks not to be waited on, since a poll of the descriptor cannot see them.
TEST_P(LineOn, ALineHoldingInputAsksNotToBeWaitedOn) {
  Rig rig;
  MakeRig(&rig, GetParam());
  EXPECT_EQ(rig.line->MaxWaitMs(), -1);
  WritePeer(rig.peer, "ab");
  pollfd p{rig.line_fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  rig.line->Flush();
  ASSERT_NE(rig.line->Status() & kStatusCharWaiting, 0);
  EXPECT_EQ(rig.line->MaxWaitMs(), 0);
  EXPECT_EQ(ReceiveKeys(*rig.line, 2), "ab");
  EXPECT_EQ(rig.line->MaxWaitMs(), -1);
}

// Unbuffered, characters gather in the transmit buffer and reach the kernel on Flush or, while
// the door is busy, at the next line operation once the oldest has waited its delay.
TEST_P(LineOn, TransmitBufferGoesOutOnFlushAndAfterItsDelay) {
  Rig rig;
  MakeRig(&rig, GetParam(), {}, /*test_clock=*/true);
  TransmitAll(*rig.line, "ab");
  rig.line->Flush();
  EXPECT_EQ(ReadPeer(rig.peer, 2), "ab");
  const std::vector<std::pair<const char*, std::function<void(Line&)>>> ops = {
      {"Status", [](Line& l) { l.Status(); }},
      // Transmit looks at the clock with every kTransmitClockEvery-th character.
      {"Transmit", [](Line& l) { TransmitAll(l, std::string(kTransmitClockEvery, '+')); }},
  };
  for (const auto& [name, op] : ops) {
    TransmitAll(*rig.line, "cd");
    rig.now_ns += 9'000'000;  // not yet: the oldest character has waited 9 ms
    op(*rig.line);
    EXPECT_EQ(ReadPeer(rig.peer, 2, 50), "") << name;
    rig.now_ns += 1'000'000;  // its 10 ms are up
    op(*rig.line);
    EXPECT_EQ(ReadPeer(rig.peer, 2), "cd") << name;
  }
  rig.line->Flush();
  EXPECT_EQ(ReadPeer(rig.peer, kTransmitClockEvery), std::string(kTransmitClockEvery, '+'));
  EXPECT_NE(rig.line->Status() & kStatusOutputEmpty, 0);
}

TEST_P(LineOn, BufferedOutputWaitsForFlushAndRelease) {
  Rig rig;
  MakeRig(&rig, GetParam(), {}, /*test_clock=*/true);
  rig.line->SetBuffered(true);
  TransmitAll(*rig.line, "hello", true);
  // The kit's own buffer has no delay: only a Flush or a full buffer hands it over.
  LetTheDelayRunOut(rig);
  rig.line->Status();
  rig.line->Transmit('!');
  EXPECT_EQ(ReadPeer(rig.peer, 1, 50), "");
  rig.line->Flush();
  EXPECT_EQ(ReadPeer(rig.peer, 6), "hello!");
  TransmitAll(*rig.line, "bye", true);
  rig.line->Release();
  EXPECT_EQ(ReadPeer(rig.peer, 3), "bye");
}

TEST_P(LineOn, PeerThatStopsReadingIsLostAfterTheBound) {
  for (bool buffered : {false, true}) {
    Rig rig;
    FdLineOptions options;
    options.output_bound_ms = 200;
    MakeRig(&rig, GetParam(), options);
    rig.line->SetBuffered(buffered);
    long sent = 0;
    while (rig.line->Carrier() && sent < (64L << 20)) {
      rig.line->Transmit('x');
      ++sent;
    }
    if (rig.line->Carrier()) rig.line->Flush();
    EXPECT_FALSE(rig.line->Carrier()) << "buffered " << buffered;
    EXPECT_LT(sent, 64L << 20);
    // Lost: characters are dropped at once, no input is reported.
    rig.line->Transmit('y');
    EXPECT_EQ(rig.line->Status() & kStatusCharWaiting, 0);
  }
}

// Whole writes: on a socket that keeps the boundaries of writes, the peer counts them. A write
// happens when the buffer fills, on Flush, and at most once per delay of the transmit buffer;
// without the buffer every character would be a write of its own.
TEST(LineOutput, CharactersReachTheKernelInWholeWrites) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
  auto line = MakeFdLine(UniqueFd(sv[0]), FdLineOptions());
  std::string sent;
  for (int i = 0; i < 3 * kOutputLimit + 100; ++i) sent.push_back(static_cast<char>('a' + i % 26));
  std::string got;
  int writes = 0;
  auto take = [&] {
    char buf[2 * kOutputLimit];
    for (;;) {
      const ssize_t n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      ++writes;
    }
  };
  const auto start = std::chrono::steady_clock::now();
  for (char c : sent) {
    line->WaitOutputEmpty();
    line->Transmit(static_cast<std::uint8_t>(c));
    take();
  }
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
  line->Flush();
  take();
  EXPECT_EQ(got, sent);
  // Fills, one final flush, and a write per 10 ms delay (measured on a clock that may run up to
  // a 4 ms tick ahead).
  EXPECT_LE(writes, 3 + 1 + static_cast<int>(elapsed_ms / 6) + 1) << elapsed_ms << " ms";
  close(sv[1]);
}

// The write system calls this process has made so far.
long WriteCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value)
    if (key == "syscw:") return value;
  return -1;
}

// A pty or pipe that the BBS hands over blocking (and that the door must not switch, since the
// BBS shares it) takes whole buffers through a non-blocking descriptor of the line's own, not
// pieces of what poll says fits: a few writes for 12 KiB where pieces took fifty. Whole texts
// go into the transmit buffer; with OUTBUFF off a pty still waits for its output queue before
// every character. The inherited descriptor is left blocking, and the bytes are the same.
TEST(LineOutput, ABlockingPtyOrPipeTakesWholeBuffers) {
  std::string sent;
  for (int i = 0; i < 3 * kOutputLimit + 100; ++i) sent.push_back(static_cast<char>('a' + i % 26));
  for (const bool pty : {true, false}) {
    for (const bool wait_each : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (pty ? "pty" : "pipe") << ", wait_each " << wait_each);
      int peer = -1, fd = -1;
      if (pty) {
        fd = OpenCookedPty(&peer);
        termios t{};
        tcgetattr(fd, &t);
        t.c_oflag &= ~OPOST;  // the bytes as sent, without CR before LF
        tcsetattr(fd, TCSANOW, &t);
      } else {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        peer = p[0];
        fd = p[1];
      }
      ASSERT_GE(fd, 0);
      std::string got;
      std::thread reader([&] { got = ReadPeer(peer, sent.size(), 5000); });
      {
        FdLineOptions options;
        options.in_fd = options.out_fd = fd;
        auto line = MakeFdLine(options);
        const long before = WriteCalls();
        line->TransmitEach(sent, wait_each);
        line->Flush();
        const long writes = WriteCalls() - before;
        EXPECT_LE(writes, 12);
        line->Release();
      }
      reader.join();
      EXPECT_EQ(got, sent);
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      close(fd);
      close(peer);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineOn, ::testing::Values(Kind::kSocket, Kind::kPty),
                         [](const auto& param_info) {
                           return std::string(param_info.param == Kind::kSocket ? "Socket" : "Pty");
                         });

TEST(LineHangUp, EveryFormOfLostCarrier) {
  struct Case {
    const char* name;
    Kind kind;
    std::function<void(Rig&)> hang_up;
  };
  const std::vector<Case> cases = {
      {"socket eof seen by status", Kind::kSocket,
       [](Rig& r) {
         r.ClosePeer();
         r.line->Flush();
         r.line->Status();
       }},
      {"socket input then eof", Kind::kSocket,
       [](Rig& r) {
         WritePeer(r.peer, "ab");
         r.ClosePeer();
         EXPECT_EQ(ReceiveKeys(*r.line, 2), "ab");
         r.line->Flush();
         r.line->Status();
       }},
      {"socket write fails with EPIPE", Kind::kSocket,
       [](Rig& r) {
         r.ClosePeer();
         r.line->Transmit('x');
         r.line->Flush();
       }},
      {"socket write after the delay fails", Kind::kSocket,
       [](Rig& r) {
         r.ClosePeer();
         r.line->Transmit('x');
         LetTheDelayRunOut(r);
         TransmitAll(*r.line, std::string(kTransmitClockEvery, 'y'));
       }},
      {"pty master closed", Kind::kPty,
       [](Rig& r) {
         r.ClosePeer();
         r.line->Flush();
         r.line->Status();
       }},
      {"pty master closed while writing", Kind::kPty,
       [](Rig& r) {
         r.ClosePeer();
         for (int i = 0; i < 10 && r.line->Carrier(); ++i) {
           r.line->Transmit('x');
           r.line->Flush();
         }
       }},
  };
  for (const Case& c : cases) {
    Rig rig;
    MakeRig(&rig, c.kind, {}, /*test_clock=*/true);
    ASSERT_TRUE(rig.line->Carrier()) << c.name;
    c.hang_up(rig);
    EXPECT_FALSE(rig.line->Carrier()) << c.name;
    rig.line->Transmit('z');  // dropped silently
    EXPECT_EQ(rig.line->Status(), kStatusOutputEmpty) << c.name;
    EXPECT_EQ(rig.line->Receive(), 0) << c.name;
  }
}

// Standard input and output on pipes of their own, as a BBS may start the door: the reader of
// the output going away shows on no input, so the wait for the caller's key watches the output
// too and wakes at once, and the line is lost without anything being written to it.
TEST(LineHangUp, AnOutputPipeWithoutReaderEndsTheWaitForInput) {
  int in[2], out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  FdLineOptions options;
  options.in_fd = in[0];
  options.out_fd = out[1];
  auto line = MakeFdLine(options);
  line->Flush();
  line->Status();
  ASSERT_TRUE(line->Carrier());
  ::close(out[0]);  // the BBS stops reading the door's output
  // A wait that the hang-up fails to end is ended by a key after 20 s, and the test fails.
  std::atomic<bool> woken{false}, done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 2000 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
      woken = true;
      [[maybe_unused]] auto n = ::write(in[1], "k", 1);
    }
  });
  PollWaiter waiter;
  waiter.Wait(line->PollFd(), -1, -1, line->HangUpFd());
  done = true;
  watchdog.join();
  EXPECT_FALSE(woken) << "the wait did not end on the hang-up";
  line->Flush();
  line->Status();
  EXPECT_FALSE(line->Carrier());
  line.reset();
  ::close(in[0]);
  ::close(in[1]);
  ::close(out[1]);
}

TEST(LineInput, BufferIsBoundedAndNothingIsLost) {
  Rig rig;
  MakeRig(&rig, Kind::kSocket);
  int size = 1 << 20;
  setsockopt(rig.peer, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  setsockopt(rig.line_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  std::string flood;
  for (int i = 0; i < 3 * kInputLimit; ++i) flood.push_back(static_cast<char>('a' + i % 26));
  std::atomic<bool> written{false};
  std::thread writer([&] {
    WritePeer(rig.peer, flood);
    written = true;
  });
  // Look at the line many times without taking a key, while the flood comes and after it has
  // all been written: it reads no more than its limit.
  for (int after = 0; after < 200; after += written ? 1 : 0) {
    rig.line->Flush();
    rig.line->Status();
    std::this_thread::yield();
  }
  int unread = 0;
  ioctl(rig.line_fd, FIONREAD, &unread);
  EXPECT_GE(unread, static_cast<int>(flood.size()) - kInputLimit);
  EXPECT_EQ(ReceiveKeys(*rig.line, flood.size()), flood);
  writer.join();
}

TEST(LineTelnet, NegotiatesStripsAndEscapes) {
  Rig rig;
  FdLineOptions options;
  options.telnet = true;
  MakeRig(&rig, Kind::kSocket, options);
  EXPECT_EQ(ReadPeer(rig.peer, 6), "\xFF\xFB\x01\xFF\xFB\x03");
  TransmitAll(*rig.line,
              "a\xFF"
              "b");
  rig.line->Flush();
  EXPECT_EQ(ReadPeer(rig.peer, 4),
            "a\xFF\xFF"
            "b");
  // The client agrees, asks for a terminal type and ends lines with CR LF; sequences arrive
  // split across reads.
  WritePeer(rig.peer, "\xFF\xFD\x01k\xFF");
  EXPECT_EQ(ReceiveKeys(*rig.line, 1), "k");
  WritePeer(rig.peer, "\xFD\x18\r");
  EXPECT_EQ(ReceiveKeys(*rig.line, 1), "\r");
  WritePeer(rig.peer,
            "\n\xFF\xFF"
            "z\r");
  WritePeer(rig.peer, std::string("\0q", 2));
  EXPECT_EQ(ReceiveKeys(*rig.line, 4), "\xFFz\rq");
  EXPECT_EQ(ReadPeer(rig.peer, 3), "\xFF\xFC\x18");
}

// ---- Terminating signals ----

class LineSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTerminationHandlers();
    ResetTerminationForTesting();
  }
  void TearDown() override { ResetTerminationForTesting(); }
};

// The line never ends the program (the kit does): a write blocked on a peer that does not read
// returns as soon as a terminating signal arrives, and from then on nothing waits, though the
// line keeps its carrier.
TEST_F(LineSignals, ASignalEndsABlockedWriteAndEveryWaitAfterIt) {
  Rig rig;
  MakeRig(&rig, Kind::kSocket);  // the full half-minute bound
  const pid_t writer = gettid();
  bool blocked = false;
  std::thread bbs([&] {
    // The writer is blocked once it sleeps in poll: the kernel took all it will take.
    for (;;) {
      const std::optional<bool> in_poll = BlockedInPoll(writer);
      if (!in_poll.has_value() || *in_poll) break;
      std::this_thread::yield();
    }
    blocked = true;
    kill(getpid(), SIGHUP);
  });
  while (TerminationSignal() == 0) rig.line->Transmit('x');  // the peer never reads
  bbs.join();
  EXPECT_TRUE(blocked);
  for (int i = 0; i < 3 * kOutputLimit; ++i) rig.line->Transmit('x');
  rig.line->TransmitEach(std::string(kOutputLimit, 'y'), true);
  rig.line->WaitOutputEmpty();
  rig.line->Flush();
  rig.line->Status();
  // A wait would have run into the output bound and lost the line.
  EXPECT_TRUE(rig.line->Carrier());
  ResetTerminationForTesting();
}

TEST_F(LineSignals, ExitProcedureReleaseDoesNotWaitOnAStalledLine) {
  Rig rig;
  FdLineOptions options;
  options.output_bound_ms = 60'000;
  MakeRig(&rig, Kind::kSocket, options);
  rig.line->SetBuffered(true);
  raise(SIGTERM);
  DisableTerminationChecks();
  // The exit procedure: output goes nowhere and Release returns without a minute's wait.
  for (int i = 0; i < 4 << 20; ++i) rig.line->Transmit('x');
  rig.line->Release();
  EXPECT_TRUE(rig.line->Carrier());
}

TEST_F(LineSignals, PollWaiterWakesOnSignal) {
  WatchedWaiter waiter;  // the poll waiter, seen asleep before the signal is sent
  bool slept = false;
  std::thread bbs([&] {
    slept = waiter.AwaitSleepingWait();
    kill(getpid(), SIGTERM);
  });
  const int code = testing::EndCodeOf([&] { waiter.Wait(-1, -1, -1, -1); });
  bbs.join();
  EXPECT_TRUE(slept);
  EXPECT_EQ(code, kExitTerminated);
}

// ---- tty modes ----

TEST(LineTty, RawModesChangeOnlyProcessing) {
  termios cooked{};
  cooked.c_iflag = ICRNL | ISTRIP | IXON | IXOFF | BRKINT | INLCR | IGNCR | PARMRK | IGNBRK;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_cflag = CS7 | PARENB | CREAD | HUPCL | CLOCAL | CRTSCTS;
  cooked.c_lflag = ECHO | ECHOE | ECHOK | ICANON | ISIG | IEXTEN | ECHONL;
  cfsetispeed(&cooked, B38400);
  cfsetospeed(&cooked, B38400);
  cooked.c_cc[VMIN] = 0;
  cooked.c_cc[VTIME] = 5;
  const termios raw = RawLineModes(cooked);
  EXPECT_EQ(raw.c_iflag, static_cast<tcflag_t>(IXON | IXOFF));  // flow control kept
  EXPECT_EQ(raw.c_oflag, static_cast<tcflag_t>(ONLCR));         // OPOST off
  EXPECT_EQ(raw.c_cflag, cooked.c_cflag);  // speed, format, HUPCL, CLOCAL, CRTSCTS untouched
  EXPECT_EQ(raw.c_lflag, static_cast<tcflag_t>(ECHOE | ECHOK));
  EXPECT_EQ(cfgetospeed(&raw), B38400);
  EXPECT_EQ(cfgetispeed(&raw), B38400);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(LineTty, LineRestoresModesOnReleaseAndOnDestruction) {
  for (bool release : {true, false}) {
    int master = -1;
    const int slave = OpenCookedPty(&master);
    ASSERT_GE(slave, 0);
    termios before{}, during{}, after{};
    tcgetattr(slave, &before);
    FdLineOptions options;
    options.in_fd = options.out_fd = slave;
    auto line = MakeFdLine(options);
    tcgetattr(slave, &during);
    if (release) {
      line->Release();
      line->Release();  // twice is harmless
    }
    line.reset();
    tcgetattr(slave, &after);
    EXPECT_TRUE(SameModes(during, RawLineModes(before))) << release;
    EXPECT_TRUE(SameModes(after, before)) << release;
    close(slave);
    close(master);
  }
}

}  // namespace
}  // namespace tarvelin::platform
