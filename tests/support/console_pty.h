// For tests of the terminal console: a pseudo-terminal whose master side is drained by a
// thread, and a small model of the sysop's terminal that takes what the console draws (cursor
// positioning, colours, clears, UTF-8 glyphs) and gives back its rows as text.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tarvelin::platform::testing {

class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      path_ = ptsname(master_);
      slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        struct pollfd fd {
          master_, POLLIN, 0
        };
        if (poll(&fd, 1, 20) <= 0) continue;
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buf, static_cast<std::size_t>(n));
      }
    });
  }
  ~Pty() {
    stop_ = true;
    reader_.join();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return slave_ >= 0; }
  int slave() const { return slave_; }
  const std::string& path() const { return path_; }
  void Type(const std::string& keys) {
    [[maybe_unused]] ssize_t n = write(master_, keys.data(), keys.size());
  }
  // Everything drawn so far. A pty hands the slave's output to the master side a moment later
  // (through the kernel's work queue), so a quiet moment proves nothing on a busy machine: a
  // marker written to the slave after the drawing comes out after it, in order, and once the
  // marker has arrived so has everything before it. The marker itself is taken out again.
  std::string Output() {
    static constexpr std::string_view kMark = "<<pty-output-mark>>";
    [[maybe_unused]] ssize_t n = write(slave_, kMark.data(), kMark.size());
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t at = output_.find(kMark);
        if (at != std::string::npos) {
          output_.erase(at, kMark.size());
          return output_;
        }
      }
      usleep(10000);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;
  std::thread reader_;
};

class TerminalModel {
 public:
  TerminalModel() { Clear(); }
  void Feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto ch = static_cast<unsigned char>(bytes[i]);
      if (ch == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
        if (j >= bytes.size()) return;
        const std::string params = bytes.substr(i + 2, j - i - 2);
        if (bytes[j] == 'H') {
          row_ = std::atoi(params.c_str());
          const auto semi = params.find(';');
          column_ = semi == std::string::npos ? 1 : std::atoi(params.c_str() + semi + 1);
          if (row_ < 1) row_ = 1;
          if (column_ < 1) column_ = 1;
        } else if (bytes[j] == 'J' && params == "2") {
          Clear();
        }
        i = j + 1;
        continue;
      }
      if (ch == '\r') {
        column_ = 1;
        ++i;
        continue;
      }
      if (ch == '\n') {
        ++row_;
        ++i;
        continue;
      }
      std::size_t len = ch < 0x80 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : 4;
      if (row_ >= 1 && row_ <= 25 && column_ >= 1 && column_ <= 80)
        cells_[static_cast<std::size_t>((row_ - 1) * 80 + column_ - 1)] = bytes.substr(i, len);
      else
        outside_ = true;
      if (column_ < 80) ++column_;  // autowrap is off
      i += len;
    }
  }
  std::string Row(int row) const {
    std::string out;
    for (int c = 0; c < 80; ++c) out += cells_[static_cast<std::size_t>((row - 1) * 80 + c)];
    return out;
  }
  bool drew_outside() const { return outside_; }
  int column() const { return column_; }
  int row() const { return row_; }

 private:
  void Clear() {
    cells_.fill(" ");
    row_ = column_ = 1;
  }
  std::array<std::string, 2000> cells_;
  int row_ = 1, column_ = 1;
  bool outside_ = false;
};

}  // namespace tarvelin::platform::testing
