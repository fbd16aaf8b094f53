#include "support/console_fake.h"

namespace tarvelin::platform {

void FakeConsole::ClrScr() {
  ++clears;
  screen_.Clear(screen_.text_attr);
}

void FakeConsole::GotoXY(int column, int row) {
  if (column < 1 || column > Screen::kColumns || row < 1 || row > Screen::kRows) return;
  screen_.cursor_column = column;
  screen_.cursor_row = row;
}

std::uint8_t FakeConsole::ReadKey() {
  if (keys_.empty()) return 0;
  const auto ch = static_cast<std::uint8_t>(keys_.front());
  keys_.pop_front();
  return ch;
}

void FakeConsole::WriteStandardOutput(std::string_view bytes) {
  output.append(bytes);
  writer_.Write(screen_, bytes, rebound);
}

}  // namespace tarvelin::platform
