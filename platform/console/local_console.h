// Choosing the local console. When TARVELIN_CONSOLE names a tty, or standard output is a
// terminal that is not the line, the sysop's terminal shows the emulated screen; with
// TARVELIN_CONSOLE=stdout the console stream is written to standard output as bytes, whatever
// it is; otherwise (standard output a file or pipe, or the line, or TARVELIN_CONSOLE=none) the
// console is headless.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/console/console.h"

namespace tarvelin::platform {

struct ConsoleChoice {
  // The line uses standard input and output.
  bool line_on_stdio = false;
  std::function<const char*(const char*)> get_env;
};

std::unique_ptr<Console> OpenLocalConsole(const ConsoleChoice& choice);

// The local console opened as OpenLocalConsole chooses it, but only at its first use, so that
// a line found in the drop file can still keep it off standard output: a DOOR32.SYS handle of
// 0 or 1, or a telnet one of -1, puts the caller on standard input and output, and the sysop's
// window must not be drawn on the caller's terminal.
class DeferredConsole final : public Console {
 public:
  explicit DeferredConsole(ConsoleChoice choice) : choice_(std::move(choice)) {}

  // The line turned out to use standard output: a console that would be drawn or written
  // there is headless instead (one already open there is given back first).
  void LineOnStandardOutput();

  void ClrScr() override { Get().ClrScr(); }
  void SetTextAttr(std::uint8_t attr) override { Get().SetTextAttr(attr); }
  std::uint8_t TextAttr() override { return Get().TextAttr(); }
  int WhereX() override { return Get().WhereX(); }
  int WhereY() override { return Get().WhereY(); }
  void GotoXY(int column, int row) override { Get().GotoXY(column, row); }
  bool KeyPressed() override { return Get().KeyPressed(); }
  std::uint8_t ReadKey() override { return Get().ReadKey(); }
  void Delay(int ms) override { Get().Delay(ms); }
  bool ScreenShown() const override { return Get().ScreenShown(); }
  bool KeepsScreen() const override { return Get().KeepsScreen(); }
  void WriteStandardOutput(std::string_view bytes) override { Get().WriteStandardOutput(bytes); }
  // Remembered until the console opens, so that the call alone does not open it.
  void RebindStandardOutput() override;
  Screen& screen() override { return Get().screen(); }
  int KeyboardFd() const override { return Get().KeyboardFd(); }
  bool HasKeyboard() const override { return Get().HasKeyboard(); }
  int MaxWaitMs() const override { return opened_ ? opened_->MaxWaitMs() : -1; }
  void Refresh() override {
    if (opened_) opened_->Refresh();
  }
  void Restore() override {
    if (opened_) opened_->Restore();
  }

 private:
  Console& Get() const;

  ConsoleChoice choice_;
  bool rebound_ = false;
  mutable std::unique_ptr<Console> opened_;
};

}  // namespace tarvelin::platform
