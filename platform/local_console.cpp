// PLACEHOLDER: replaced by the terminal, stream and headless consoles.
#include "platform/local_console.h"

#include <unistd.h>

#include "platform/console_fake.h"

namespace tarvelin::platform {

namespace {
class StreamConsole final : public Console {
 public:
  void ClrScr() override { screen_.Clear(screen_.text_attr); }
  void SetTextAttr(std::uint8_t a) override { screen_.text_attr = a; }
  std::uint8_t TextAttr() override { return screen_.text_attr; }
  int WhereX() override { return screen_.cursor_column; }
  int WhereY() override { return screen_.cursor_row; }
  void GotoXY(int c, int r) override { screen_.cursor_column = c; screen_.cursor_row = r; }
  bool KeyPressed() override { return false; }
  std::uint8_t ReadKey() override { return 0; }
  void Delay(int ms) override { usleep(static_cast<useconds_t>(ms) * 1000); }
  void WriteStandardOutput(std::string_view b) override {
    if (!headless_) [[maybe_unused]] auto n = write(1, b.data(), b.size());
  }
  void RebindStandardOutput() override {}
  Screen& screen() override { return screen_; }
  bool headless_ = false;

 private:
  Screen screen_;
};
}  // namespace

std::unique_ptr<Console> OpenLocalConsole(const ConsoleChoice& choice) {
  auto c = std::make_unique<StreamConsole>();
  c->headless_ = choice.line_on_stdio;
  return c;
}

}  // namespace tarvelin::platform
