// The kit on the real line driver, poll waiter and clock: a caller who hangs up, or a BBS that
// signals, ends the door with exit code 1 wherever it is.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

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

TEST_F(KitOnSocket, PeerClosesWhileTheKitWaitsInGetKey) {
  SocketKit k;
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    k.ClosePeer();
  });
  const int code = RunDoor(k, [&] { k.kit.GetKey(); });
  caller.join();
  EXPECT_EQ(code, 1);
}

TEST_F(KitOnSocket, HangUpSignalWhileTheKitWaitsInGetKey) {
  SocketKit k;
  std::thread bbs([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(getpid(), SIGHUP);
  });
  const int code = RunDoor(k, [&] { k.kit.GetKey(); });
  bbs.join();
  EXPECT_EQ(code, 1);
}

TEST_F(KitOnSocket, KeyArrivingDuringTheWaitIsTaken) {
  SocketKit k;
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    [[maybe_unused]] ssize_t n = write(k.peer, "y", 1);
  });
  std::uint8_t key = 0;
  const int code = RunDoor(k, [&] { key = k.kit.GetKey(); });
  caller.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(key, 'y');
}

}  // namespace
}  // namespace tarvelin::doorkit
