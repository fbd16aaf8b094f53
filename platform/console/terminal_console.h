// The local console on the sysop's terminal. The emulated screen is drawn on the terminal from
// its cells, changed cells only (TerminalFrame, RenderFrame), at the top left 80x25 area: CP437
// glyphs as UTF-8, attributes as colours. Bytes written to standard output only change the
// cells; they never reach the terminal, so nothing a caller or a nodelist entry contains can
// drive it. The keyboard is the same terminal in raw mode, decoded by KeyDecoder.
//
// The terminal is given back as it was (modes, colours, autowrap, the cursor below the door's
// screen) by Restore, by the destructor, at process exit, and on a crash signal (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT), where only async-signal-safe calls are made.
//
// The terminal is written without ever blocking (ConsoleOutput): when it takes only part of a
// frame, the rest waits and later frames are skipped, so the door never waits for a terminal
// nobody reads; once it takes bytes again, the next frame is drawn from the cells against what
// the terminal has, so it ends up showing the screen as it is then.
//
// KeyPressed is cheap: it asks the keyboard descriptor at most once per tick of the coarse
// monotonic clock (1 to 4 ms), so a scan that asks a million times costs a few thousand
// polls. After a wait (the kit calls Refresh before each) it always asks.
#pragma once

#include <termios.h>

#include <memory>
#include <optional>

#include "platform/console/console_output.h"
#include "platform/console/console_screen.h"
#include "platform/console/key_decoder.h"
#include "platform/console/terminal_renderer.h"
#include "platform/unique_fd.h"

namespace tarvelin::platform {

class TerminalConsole final : public ScreenConsole {
 public:
  // Draws on out_fd and reads keys from in_fd (may be the same descriptor, or -1 for no
  // keyboard). opened is the descriptor among them that the console opened itself (the
  // terminal, or its keyboard side), closed when the console ends. Puts the terminal in raw
  // mode and clears it. Returns nullptr (closing opened) when out_fd is not a terminal.
  static std::unique_ptr<TerminalConsole> Open(int out_fd, int in_fd, UniqueFd opened = {});
  ~TerminalConsole() override;

  bool KeyPressed() override;
  std::uint8_t ReadKey() override;
  void Delay(int ms) override;

  int KeyboardFd() const override { return in_fd_; }
  int MaxWaitMs() const override;
  void Refresh() override;
  void Restore() override;

  // While busy without waits (a long scan), the screen is redrawn this often from KeyPressed.
  static constexpr int kBusyRedrawMs = 50;
  // While part of a frame waits for the terminal, a wait is cut this short to try again.
  static constexpr int kRetryMs = 50;
  // The longest the end waits for a terminal that takes nothing before it drops the rest.
  static constexpr int kGiveBackMs = 50;

 private:
  TerminalConsole(int out_fd, int in_fd, UniqueFd opened, const termios& saved);
  void Draw();
  void ReadAvailable(std::int64_t now_ms);
  // Hands bytes to the terminal without waiting; a terminal that fails is broken from then on.
  void Write(std::string_view bytes);

  int out_fd_, in_fd_;
  UniqueFd opened_;  // closed after everything else has given the terminal back
  ConsoleOutput output_;
  termios saved_{};
  bool active_ = true;
  bool broken_ = false;  // the terminal went away: the door goes on without it
  std::optional<TerminalFrame> last_;
  KeyDecoder decoder_;
  std::int64_t last_poll_ms_ = -1;
  std::int64_t last_draw_ms_ = 0;
};

}  // namespace tarvelin::platform
