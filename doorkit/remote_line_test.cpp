// The kit's remote line on the real line driver with clocks the test moves: what the caller
// types is announced once, however the kit's looks at the line and the caller's bytes interleave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/line/line_fd.h"
#include "platform/program_end.h"
#include "platform/termination.h"
#include "support/kit_fixture.h"

namespace tarvelin::doorkit {
namespace {

using testing::KitFixture;

// Passes every call to the real line and runs a hook after each status look returns, so the
// test can make the caller's bytes arrive between two looks.
class LookHookLine final : public platform::Line {
 public:
  explicit LookHookLine(platform::Line* inner) : inner_(inner) {}
  void Transmit(std::uint8_t ch) override { inner_->Transmit(ch); }
  std::uint8_t Receive() override {
    ++received;
    return inner_->Receive();
  }
  std::uint16_t Status() override {
    const std::uint16_t status = inner_->Status();
    ++looks;
    if (after_look) after_look(looks);
    return status;
  }
  bool Carrier() override { return inner_->Carrier(); }
  void Release() override { inner_->Release(); }
  void Flush() override { inner_->Flush(); }
  int PollFd() const override { return inner_->PollFd(); }
  int HangUpFd() const override { return inner_->HangUpFd(); }
  int MaxWaitMs() const override { return inner_->MaxWaitMs(); }

  std::function<void(int look)> after_look;
  int looks = 0;
  int received = 0;

 private:
  platform::Line* inner_;
};

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

enum class LineKind { kSocket, kTelnetSocket, kPty };

// A kit on a real line whose clock moves only when the test says (a socketpair, the same
// speaking telnet, or a pty's slave with the caller on the master); the kit's waiter counts
// every wait that nothing could end though a key is there: the caller's bytes read from the
// descriptor into the line, not yet taken by the kit, so that the descriptor the wait polls no
// longer shows them.
struct LineRig {
  explicit LineRig(LineKind kind) {
    platform::FdLineOptions options;
    options.monotonic_ns = [this] { return line_ns; };
    options.telnet = kind == LineKind::kTelnetSocket;
    platform::UniqueFd line_fd;
    if (kind == LineKind::kPty) {
      peer = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      EXPECT_TRUE(peer >= 0 && grantpt(peer) == 0 && unlockpt(peer) == 0);
      line_fd.reset(open(ptsname(peer), O_RDWR | O_NOCTTY | O_CLOEXEC));
    } else {
      int sv[2] = {-1, -1};
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
      line_fd.reset(sv[0]);
      peer = sv[1];
    }
    line_side = line_fd.get();
    real = platform::MakeFdLine(std::move(line_fd), options);
    hooked = std::make_unique<LookHookLine>(real.get());
    f.GoRemote();
    f.kit.UseLine(hooked.get());
    f.waiter.on_wait = [this](int timeout_ms) {
      if (hooked->received < typed && !Readable(f.waiter.last_line_fd)) ++blind_waits;
      f.clock.Advance(timeout_ms < 0 ? 1 : timeout_ms);
      if (f.waiter.waits > 1000) throw std::runtime_error("the key never came");
    };
  }
  ~LineRig() {
    f.kit.UseLine(nullptr);
    hooked.reset();
    real.reset();
    close(peer);
  }
  // The caller types; returns once the bytes have reached the line's side (a pty hands them
  // over a moment after the write).
  void CallerTypes(const std::string& bytes) {
    ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    typed += static_cast<int>(bytes.size());
    pollfd p{line_side, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10'000), 1);
  }

  KitFixture f;
  std::int64_t line_ns = 1'000'000'000;
  std::unique_ptr<platform::Line> real;
  std::unique_ptr<LookHookLine> hooked;
  int peer = -1;
  int line_side = -1;
  int typed = 0;
  int blind_waits = 0;
};

TEST(KitRemoteLineTest, KeysArrivingBetweenTwoLooksAreTakenWithoutAWait) {
  // The caller's bytes arrive after each of the first looks in turn, with the line's clock
  // moved past its look interval, so that whichever look comes next reads them from the device.
  const std::pair<LineKind, const char*> kinds[] = {
      {LineKind::kSocket, "socket"}, {LineKind::kTelnetSocket, "telnet"}, {LineKind::kPty, "pty"}};
  for (const auto& [kind, name] : kinds) {
    for (int arrive_after = 1; arrive_after <= 3; ++arrive_after) {
      SCOPED_TRACE(std::string(name) + ", after look " + std::to_string(arrive_after));
      LineRig rig(kind);
      rig.hooked->after_look = [&](int look) {
        if (look != arrive_after) return;
        rig.CallerTypes("y");
        rig.line_ns += 5'000'000;
      };
      EXPECT_EQ(rig.f.kit.GetKey(), 'y');
      // A wait on an empty descriptor while the key sat in the line's buffer waits for the
      // next minute (or the next byte) before the caller's key is seen.
      EXPECT_EQ(rig.blind_waits, 0);
    }
  }
}

// The line never ends the program; the kit does, around every operation on it, once a
// terminating signal has arrived: nothing more reaches the caller, and the end is exit code 1
// with the signal's reason.
TEST(KitRemoteLineTest, EveryLineOperationEndsTheProgramOnceASignalArrived) {
  const std::vector<std::pair<const char*, std::function<void(DoorKit&)>>> ops = {
      {"FossilTransmit", [](DoorKit& k) { k.FossilTransmit('x'); }},
      {"FossilTransmitEach", [](DoorKit& k) { k.FossilTransmitEach("xy"); }},
      {"FossilStatus", [](DoorKit& k) { k.FossilStatus(); }},
      {"FossilReceive", [](DoorKit& k) { k.FossilReceive(); }},
      {"RemoteKeyWaiting", [](DoorKit& k) { k.RemoteKeyWaiting(); }},
      {"CarrierDetected", [](DoorKit& k) { k.CarrierDetected(); }},
      {"WriteCrLf", [](DoorKit& k) { k.WriteCrLf(0, 7, 0, "text"); }},
      {"GetKey", [](DoorKit& k) { k.GetKey(); }},
  };
  platform::InstallTerminationHandlers();
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    platform::ResetTerminationForTesting();
    KitFixture f;
    f.GoRemote();
    f.line.QueueInput("k");
    raise(SIGHUP);
    const platform::ProgramEnd end = platform::RunProgram([&] { op(f.kit); }, [] {});
    EXPECT_EQ(end.code(), platform::kExitTerminated);
    EXPECT_EQ(end.reason(), "SIGHUP: the caller hung up");
    EXPECT_EQ(f.line.sent(), "");
    EXPECT_TRUE(f.line.has_input());
  }
  platform::ResetTerminationForTesting();
}

}  // namespace
}  // namespace tarvelin::doorkit
