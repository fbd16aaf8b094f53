// A caller who never reads: the door's memory stays bounded whatever the caller sends, and once
// its output has been blocked past the output bound it ends as on a lost carrier (exit code 1),
// with EXITINFO.BBS converted back to the BBS's layout.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>

#include "e2e/door_process.h"
#include "e2e/drop_files.h"
#include "e2e/node_dir.h"
#include "nodelist/nodelist.h"
#include "support/dialogue_script.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {
namespace {

constexpr long kRssLimitKb = 64 * 1024;

// The door with a short output bound, so that a session ends on it in seconds, not in the
// half minute a live caller gets; what the bound is does not matter to what is tested here.
DoorOptions WithShortBound(DoorOptions o) {
  o.env["TARVELIN_OUTPUT_BOUND"] = "2";
  return o;
}
// What the door leaves on standard error when that bound ends it.
constexpr std::string_view kBoundEnd =
    "tarvelin: carrier lost: the line took no output for 2 seconds (exit 1)\n";

// Resident memory of the process in kB; -1 once it has ended (a zombie has none).
long ResidentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct Watched {
  long peak_rss_kb = 0;
  std::size_t bytes_sent = 0;
};

// Writes next_bytes() to the door for as long as it takes them, never reading what it sends,
// and samples its memory until it ends (or the time limit passes).
template <typename NextBytes>
Watched WriteWithoutReading(DoorProcess& door, NextBytes next_bytes, int limit_ms = 90000) {
  Watched w;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  std::string pending;
  std::size_t at = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const long rss = ResidentKb(door.pid());
    if (rss < 0) break;
    w.peak_rss_kb = std::max(w.peak_rss_kb, rss);
    if (at == pending.size()) {
      pending = next_bytes(w.bytes_sent);
      at = 0;
    }
    if (pending.empty()) {
      usleep(20000);
      continue;
    }
    const ssize_t n = write(door.caller_fd(), pending.data() + at, pending.size() - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
      w.bytes_sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p {
        door.caller_fd(), POLLOUT, 0
      };
      poll(&p, 1, 20);
    } else {
      break;  // the door closed the line
    }
  }
  return w;
}

TEST(BoundedTest, FloodAtTheSearchPromptKeepsMemoryBoundedAndEndsOnTheOutputBound) {
  NodeDir node({.systems = HarborSystems(10), .exitinfo = ExitInfo644()});
  DoorProcess door(WithShortBound(node.Options()));
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  // Up to 24 MB of Ctrl-A (ignored without echo) with a letter every 256 kB (echoed, then
  // answered with a bell once the line is full), for at most 15 s (a sanitized door reads more
  // slowly). Then letters only, whose echoes fill the line until the blocked output ends the
  // door. (A socket counts each one-byte write at its whole buffer size, so a few hundred
  // echoes fill it.)
  constexpr std::size_t kFlood = 24u << 20;
  std::string block(256 * 1024, '\x01');
  block[0] = 'x';
  const std::string letters(4096, 'x');
  const auto flood_end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::size_t flooded = 0;
  const Watched w = WriteWithoutReading(door, [&](std::size_t sent) {
    if (sent < kFlood && std::chrono::steady_clock::now() < flood_end) return block;
    if (flooded == 0) flooded = sent;  // every block handed over has been taken whole
    return letters;
  });
  EXPECT_EQ(door.Wait(90000), 1);
  EXPECT_EQ(door.error_output(), kBoundEnd);
  // The door kept taking the flood in, far beyond its own 64 kB input buffer and the socket's.
  EXPECT_GT(flooded, 1u << 20);
  EXPECT_LT(w.peak_rss_kb, kRssLimitKb);
  EXPECT_EQ(node.ExitInfo(), ExitInfo644AfterSession(node.exitinfo_start, node.exitinfo_start));
  std::printf("flood: %zu bytes of flood taken, peak VmRSS %ld kB\n", flooded, w.peak_rss_kb);
}

TEST(BoundedTest, LongListingToACallerWhoReadsNothingEndsOnTheOutputBound) {
  // 100000 matches in pages of 19 lines, every "More" answered in advance: about 10 MB of
  // listing, of which the line can take only what fits in its buffers.
  NodeDir node({.systems = HarborSystems(100000), .exitinfo = ExitInfo644()});
  DoorProcess door(WithShortBound(node.Options()));
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  const std::string keys = "harbor\ra" + std::string(20000, 'y');
  bool sent = false;
  const Watched w = WriteWithoutReading(door, [&](std::size_t) {
    if (sent) return std::string();
    sent = true;
    return keys;
  });
  EXPECT_EQ(door.Wait(90000), 1);
  EXPECT_EQ(door.error_output(), kBoundEnd);
  EXPECT_LT(w.peak_rss_kb, kRssLimitKb);
  EXPECT_EQ(node.ExitInfo(), ExitInfo644AfterSession(node.exitinfo_start, node.exitinfo_start));
  std::printf("listing: peak VmRSS %ld kB\n", w.peak_rss_kb);
}

}  // namespace
}  // namespace tarvelin::testing
