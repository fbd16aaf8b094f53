#include "platform/console/console_stream.h"

#include <cerrno>

#include "platform/end_report.h"
#include "platform/files/io_error.h"
#include "platform/program_end.h"

namespace tarvelin::platform {

void StreamConsole::Take(std::string_view bytes) {
  if (dropping_) {
    // The stream goes on at a line start: after the first line end of these bytes, and only
    // once the reader has taken most of the backlog.
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos || output_.pending() > kBacklogLimit / 2) return;
    dropping_ = false;
    bytes.remove_prefix(end + 1);
  }
  buffer_.append(bytes);
}

void StreamConsole::OnStandardOutput(std::string_view bytes, bool rebound) {
  if (failed_) return;
  bool line_end = false;
  if (rebound) {
    Take(bytes);
    line_end = bytes.find('\n') != std::string_view::npos;
  } else {
    std::string plain;
    for (const char byte : bytes) {
      const auto ch = static_cast<unsigned char>(byte);
      if (ch == '\n') {
        plain.push_back('\n');
        line_open_ = false;
        line_end = true;
      } else if (ch >= 32) {
        plain.push_back(byte);
        line_open_ = true;
      }
    }
    Take(plain);
  }
  // Written at every line end too, so a file or pipe that someone follows stays current and
  // the last line of a run is out before the program ends.
  if (line_end || buffer_.size() >= kBufferSize) Flush();
}

void StreamConsole::RebindStandardOutput() {
  if (line_open_ && !failed_) Take("\n");
  line_open_ = false;
  ScreenConsole::RebindStandardOutput();
}

void StreamConsole::Delay(int ms) {
  Flush();
  PauseMs(ms);
}

void StreamConsole::Flush() {
  if (failed_) return;
  const bool ok = buffer_.empty() ? output_.Send() : output_.Write(buffer_);
  buffer_.clear();
  if (!ok) {
    const int error = errno;
    failed_ = true;
    Halt(IoErrorForWrite(error),
         FileFailureText("cannot write the local console", "(standard output)", error));
  }
  // A reader that does not keep up: past the limit whole lines are dropped. What is pending
  // ends at a write of the kit; the stream resumes at the next line start.
  if (output_.pending() > kBacklogLimit) dropping_ = true;
}

void StreamConsole::Restore() {
  if (failed_) return;
  if (!buffer_.empty()) {
    if (!output_.Write(buffer_)) failed_ = true;
    buffer_.clear();
  }
  if (!failed_ && !output_.Drain(kRestoreMs)) output_.DropPending();
}

}  // namespace tarvelin::platform
