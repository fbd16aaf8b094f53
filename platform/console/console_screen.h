// What the real local consoles share: the console library on the emulated screen (clear, text
// attribute, cursor), standard output through the console writer (the console library's own
// writer until standard output is rebound, the ANSI console driver afterwards), and a pause
// that a terminating signal cuts short. The consoles differ in where the screen is shown and
// where keys come from.
#pragma once

#include <string_view>

#include "platform/console/console.h"
#include "platform/console/console_writer.h"
#include "platform/termination.h"

namespace tarvelin::platform {

class ScreenConsole : public Console {
 public:
  void ClrScr() override { screen_.Clear(screen_.text_attr); }
  void SetTextAttr(std::uint8_t attr) override { screen_.text_attr = attr; }
  std::uint8_t TextAttr() override { return screen_.text_attr; }
  int WhereX() override { return screen_.cursor_column; }
  int WhereY() override { return screen_.cursor_row; }
  // Like the console library, a position outside the screen is ignored.
  void GotoXY(int column, int row) override;
  void WriteStandardOutput(std::string_view bytes) override;
  void RebindStandardOutput() override { rebound_ = true; }
  Screen& screen() override { return screen_; }
  bool KeepsScreen() const override { return keep_screen_; }

 protected:
  explicit ScreenConsole(bool keep_screen = true) : keep_screen_(keep_screen) {}

  // Called with every write to standard output after the screen has taken it.
  virtual void OnStandardOutput(std::string_view bytes, bool rebound) {
    (void)bytes;
    (void)rebound;
  }
  bool rebound() const { return rebound_; }

  Screen screen_;

 private:
  ConsoleWriter writer_;
  bool keep_screen_;
  bool rebound_ = false;
};

// Sleeps for ms milliseconds; a terminating signal ends the program at once (unless the exit
// procedure has begun, when the pause runs to its end).
void PauseMs(int ms);

// Nothing shown and no keyboard: the keyboard never has a key, and the screen is kept in
// memory only when asked for (keep_screen).
class HeadlessConsole final : public ScreenConsole {
 public:
  explicit HeadlessConsole(bool keep_screen = false) : ScreenConsole(keep_screen) {}
  bool KeyPressed() override {
    CheckTermination();
    return false;
  }
  // Never a key: blocks until a terminating signal ends the program.
  std::uint8_t ReadKey() override;
  void Delay(int ms) override { PauseMs(ms); }
  bool ScreenShown() const override { return false; }
};

}  // namespace tarvelin::platform
