// The kit on the real line driver, poll waiter and clock: a caller who hangs up, or a BBS that
// signals, ends the door with exit code 1 wherever it is.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/program_end.h"
#include "platform/termination.h"
#include "support/socket_kit.h"

namespace tarvelin::doorkit {
namespace {

using testing::SocketKit;

// Runs body as the program would, with the line's release as the exit procedure.
int RunDoor(SocketKit& k, const std::function<void()>& body) {
  return platform::RunProgram(body,
                              [&] {
                                platform::DisableTerminationChecks();
                                k.line->Release();
                              })
      .code();
}

class KitOnSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::InstallTerminationHandlers();
    platform::ResetTerminationForTesting();
  }
  void TearDown() override { platform::ResetTerminationForTesting(); }
};

TEST_F(KitOnSocket, PeerClosesWhileTheKitWritesALongText) {
  SocketKit k;
  std::thread caller([&] {
    char buf[300];
    std::size_t got = 0;
    while (got < sizeof buf) {
      const ssize_t n = read(k.peer, buf, sizeof buf - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    k.ClosePeer();
  });
  const std::string text(200, 'N');
  const int code = RunDoor(k, [&] {
    for (int i = 0; i < 100000; ++i) k.kit.WriteCrLf(0, 7, 0, text);
  });
  caller.join();
  EXPECT_EQ(code, 1);
}

// The caller hangs up, or the BBS sends a terminating signal, while the kit sleeps in its wait
// for a key: the wait wakes and the door ends with code 1.
TEST_F(KitOnSocket, AnEndWhileTheKitWaitsInGetKey) {
  const std::vector<std::pair<const char*, std::function<void(SocketKit&)>>> ends = {
      {"the peer closes", [](SocketKit& k) { k.ClosePeer(); }},
      {"SIGHUP", [](SocketKit&) { kill(getpid(), SIGHUP); }},
      {"SIGTERM", [](SocketKit&) { kill(getpid(), SIGTERM); }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    SocketKit k;
    bool slept = false;
    std::thread other([&, &end = end] {
      slept = k.waiter.AwaitSleepingWait();
      end(k);
    });
    const int code = RunDoor(k, [&] { k.kit.GetKey(); });
    other.join();
    EXPECT_TRUE(slept);
    EXPECT_EQ(code, 1);
    platform::ResetTerminationForTesting();
  }
}

TEST_F(KitOnSocket, KeyArrivingDuringTheWaitIsTaken) {
  SocketKit k;
  bool slept = false;
  std::thread caller([&] {
    slept = k.waiter.AwaitSleepingWait();
    [[maybe_unused]] ssize_t n = write(k.peer, "y", 1);
  });
  std::uint8_t key = 0;
  const int code = RunDoor(k, [&] { key = k.kit.GetKey(); });
  caller.join();
  EXPECT_TRUE(slept);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(key, 'y');
}

}  // namespace
}  // namespace tarvelin::doorkit
