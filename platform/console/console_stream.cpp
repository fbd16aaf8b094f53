#include "platform/console/console_stream.h"

#include <unistd.h>

#include <cerrno>

#include "platform/end_report.h"
#include "platform/files/io_error.h"

namespace tarvelin::platform {

void StreamConsole::OnStandardOutput(std::string_view bytes, bool rebound) {
  if (failed_) return;
  bool line_end = false;
  if (rebound) {
    buffer_.append(bytes);
    line_end = bytes.find('\n') != std::string_view::npos;
  } else {
    for (const char byte : bytes) {
      const auto ch = static_cast<unsigned char>(byte);
      if (ch == '\n') {
        buffer_.push_back('\n');
        line_open_ = false;
        line_end = true;
      } else if (ch >= 32) {
        buffer_.push_back(byte);
        line_open_ = true;
      }
    }
  }
  // Written at every line end too, so a file or pipe that someone follows stays current and
  // the last line of a run is out before the program ends.
  if (line_end || buffer_.size() >= kBufferSize) Flush();
}

void StreamConsole::RebindStandardOutput() {
  if (line_open_ && !failed_) buffer_.push_back('\n');
  line_open_ = false;
  ScreenConsole::RebindStandardOutput();
}

void StreamConsole::Delay(int ms) {
  Flush();
  PauseMs(ms);
}

bool StreamConsole::WriteBuffer() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return true;
}

void StreamConsole::Flush() {
  if (failed_ || buffer_.empty()) return;
  if (!WriteBuffer()) {
    const int error = errno;
    failed_ = true;
    buffer_.clear();
    HaltIoError(IoErrorForWrite(error),
                FileFailureText("cannot write the local console", "(standard output)", error));
  }
}

void StreamConsole::Restore() {
  if (failed_ || buffer_.empty()) return;
  if (!WriteBuffer()) failed_ = true;
  buffer_.clear();
}

}  // namespace tarvelin::platform
