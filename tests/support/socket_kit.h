// A door kit on real services: the real clock, the poll waiter (watched, so that a test can
// wait until the kit sleeps in its wait) and a socketpair line (the real line driver), with an
// in-memory console. The test or benchmark plays the BBS on `peer`.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "doorkit/kit.h"
#include "platform/clock.h"
#include "platform/line/line_fd.h"
#include "support/console_fake.h"
#include "support/waiter_fake.h"

namespace tarvelin::testing {

class SocketKit {
 public:
  SocketKit() : kit(Services()) {
    int sv[2] = {-1, -1};
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    peer = sv[1];
    line = platform::MakeFdLine(platform::UniqueFd(sv[0]), platform::FdLineOptions());
    kit.DoorKitStart();
    kit.UseLine(line.get());
    auto& s = kit.session();
    s.LocalMode = false;
    s.MinutesLeft = 60;
    const auto now = clock.Now();
    s.LastMinuteOfDay = static_cast<std::uint16_t>(now.hour * 60 + now.minute);
  }
  ~SocketKit() {
    kit.UseLine(nullptr);
    line.reset();
    ClosePeer();
  }
  void ClosePeer() {
    if (peer >= 0) close(peer);
    peer = -1;
  }

  platform::RealClock clock;
  platform::WatchedWaiter waiter;
  platform::FakeConsole console;
  std::unique_ptr<platform::Line> line;
  int peer = -1;
  doorkit::DoorKit kit;

 private:
  doorkit::KitServices Services() {
    doorkit::KitServices s;
    s.console = &console;
    s.clock = &clock;
    s.waiter = &waiter;
    s.get_env = [](const char*) -> const char* { return nullptr; };
    s.open_line = [](int, std::string_view) -> std::unique_ptr<platform::Line> { return nullptr; };
    return s;
  }
};

}  // namespace tarvelin::testing
