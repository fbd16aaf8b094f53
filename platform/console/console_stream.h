// The local console when standard output is a file or a pipe (and not the caller's line): the
// screen is kept in memory for the console library and the kit's drawing, and the stream is
// written out as bytes, as DOS redirection would keep it. The console library's own messages
// (what is written before standard output is rebound) go out as plain lines: their text and
// line ends, without bells or other control characters. The keyboard never has a key.
#pragma once

#include <string>

#include "platform/console/console_screen.h"

namespace tarvelin::platform {

class StreamConsole final : public ScreenConsole {
 public:
  // Writes to fd (not owned).
  explicit StreamConsole(int fd) : fd_(fd) {}
  ~StreamConsole() override { Restore(); }

  bool KeyPressed() override { return false; }
  std::uint8_t ReadKey() override { return headless_.ReadKey(); }
  void Delay(int ms) override;
  void RebindStandardOutput() override;
  void Refresh() override { Flush(); }
  // Writes what is buffered; never ends the program (it runs after the exit procedure).
  void Restore() override;

  static constexpr std::size_t kBufferSize = 4096;

 protected:
  void OnStandardOutput(std::string_view bytes, bool rebound) override;

 private:
  // Writes the buffer; a failing write ends the program with the I/O error number, once: a
  // stream that failed takes nothing more.
  void Flush();
  bool WriteBuffer();

  int fd_;
  std::string buffer_;
  bool failed_ = false;
  bool line_open_ = false;  // a console-library line has text but no line end yet
  HeadlessConsole headless_;
};

}  // namespace tarvelin::platform
