// The local console when standard output is a file or a pipe (and not the caller's line): the
// stream is written out as bytes, as DOS redirection would keep it. The console library's own
// messages (what is written before standard output is rebound) go out as plain lines: their text
// and line ends, without bells or other control characters. The keyboard never has a key.
//
// The stream is written without ever blocking (ConsoleOutput). A pipe that a BBS captures but
// does not drain gets what it takes; up to kBacklogLimit bytes wait for it, and past that
// whole lines are dropped: the stream goes on at the next line start once the backlog has
// shrunk, so what the reader gets is always whole lines, never a sequence cut in two.
#pragma once

#include <string>

#include "platform/console/console_output.h"
#include "platform/console/console_screen.h"

namespace tarvelin::platform {

class StreamConsole final : public ScreenConsole {
 public:
  // Writes to fd (not owned); keep_screen also keeps the emulated screen in memory.
  explicit StreamConsole(int fd, bool keep_screen = false)
      : ScreenConsole(keep_screen), output_(fd, /*exclusive=*/false) {}
  ~StreamConsole() override { Restore(); }

  bool KeyPressed() override {
    CheckTermination();
    return false;
  }
  std::uint8_t ReadKey() override { return headless_.ReadKey(); }
  bool HasKeyboard() const override { return false; }
  // Nobody watches a file or pipe: pauses for the sysop's eyes are left out.
  bool ScreenShown() const override { return false; }
  void Delay(int ms) override;
  void RebindStandardOutput() override;
  void Refresh() override { Flush(); }
  int MaxWaitMs() const override { return output_.pending() > 0 ? kRetryMs : -1; }
  // Hands over what is pending, waiting a moment at most; never ends the program (it runs
  // after the exit procedure).
  void Restore() override;

  static constexpr std::size_t kBufferSize = 4096;
  static constexpr std::size_t kBacklogLimit = 64 * 1024;
  // While bytes wait for the pipe, a wait is cut this short to try again.
  static constexpr int kRetryMs = 50;
  static constexpr int kRestoreMs = 50;

 protected:
  void OnStandardOutput(std::string_view bytes, bool rebound) override;

 private:
  // Hands the buffer to the output; a failing write ends the program with the I/O error
  // number, once: a stream that failed takes nothing more.
  void Flush();
  // Adds bytes to the buffer, or drops them while the backlog is over its limit (up to the
  // next line start after it has shrunk).
  void Take(std::string_view bytes);

  ConsoleOutput output_;
  std::string buffer_;
  bool failed_ = false;
  bool line_open_ = false;  // a console-library line has text but no line end yet
  bool dropping_ = false;   // lines are dropped until the backlog has shrunk
  HeadlessConsole headless_;
};

}  // namespace tarvelin::platform
