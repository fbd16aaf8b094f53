// A console for tests: the screen lives in memory, what is written to standard output is
// recorded byte for byte (and shown on the screen through the same writer the real consoles
// use), keys are queued by the test and delays recorded.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/console_writer.h"

namespace tarvelin::platform {

class FakeConsole final : public Console {
 public:
  void ClrScr() override;
  void SetTextAttr(std::uint8_t attr) override { screen_.text_attr = attr; }
  std::uint8_t TextAttr() override { return screen_.text_attr; }
  int WhereX() override { return screen_.cursor_column; }
  int WhereY() override { return screen_.cursor_row; }
  void GotoXY(int column, int row) override;
  bool KeyPressed() override { return !keys_.empty(); }
  bool HasKeyboard() const override { return has_keyboard; }
  std::uint8_t ReadKey() override;
  void Delay(int ms) override {
    delays.push_back(ms);
    if (on_delay) on_delay(ms);
  }
  bool ScreenShown() const override { return shown; }
  bool KeepsScreen() const override { return keeps_screen; }
  void WriteStandardOutput(std::string_view bytes) override;
  void RebindStandardOutput() override { rebound = true; }
  Screen& screen() override { return screen_; }

  // Queues local keys; an extended key is "\0" followed by its scan code.
  void QueueKeys(std::string_view keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }

  // Everything written to standard output, before and after rebinding.
  std::string output;
  bool rebound = false;
  bool shown = true;         // false: a headless console
  bool keeps_screen = true;  // false: a console that keeps no screen at all
  // The sysop's keyboard is there (set false for a console nobody can type on).
  bool has_keyboard = true;
  int clears = 0;
  std::vector<int> delays;
  // Called with every delay, for tests that look at the screen while it is shown.
  std::function<void(int ms)> on_delay;

 private:
  Screen screen_;
  ConsoleWriter writer_;
  std::deque<char> keys_;
};

}  // namespace tarvelin::platform
