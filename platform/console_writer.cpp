#include "platform/console_writer.h"

namespace tarvelin::platform {

// Placeholder writer: plain characters, CR, LF, BS, wrap and scroll. The ANSI interpreter
// replaces it.
void WriteToScreen(Screen& s, std::string_view bytes, bool) {
  for (unsigned char ch : bytes) {
    switch (ch) {
      case '\r': s.cursor_column = 1; break;
      case '\n': ++s.cursor_row; break;
      case 8: if (s.cursor_column > 1) --s.cursor_column; break;
      case 7: break;
      default:
        s.at(s.cursor_column, s.cursor_row) = Cell{ch, s.text_attr};
        if (++s.cursor_column > Screen::kColumns) {
          s.cursor_column = 1;
          ++s.cursor_row;
        }
    }
    if (s.cursor_row > Screen::kRows) {
      for (int i = 0; i < Screen::kCells - Screen::kColumns; ++i)
        s.cell(i) = s.cell(i + Screen::kColumns);
      for (int c = 1; c <= Screen::kColumns; ++c) s.at(c, Screen::kRows) = Cell{' ', s.text_attr};
      s.cursor_row = Screen::kRows;
    }
  }
  s.dirty = true;
}

}  // namespace tarvelin::platform
