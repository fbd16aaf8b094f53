#include "platform/console/terminal_renderer.h"

#include "platform/cp437.h"
#include "platform/decimal.h"
#include "platform/pc_colour.h"

namespace tarvelin::platform {

namespace {

void AppendCursorPosition(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendDecimal(out, row);
  out.push_back(';');
  AppendDecimal(out, column);
  out.push_back('H');
}

}  // namespace

TerminalFrame TerminalFrame::Of(const Screen& screen) {
  TerminalFrame f;
  for (int i = 0; i < Screen::kCells; ++i) f.cells[static_cast<std::size_t>(i)] = screen.cell(i);
  f.cursor_column = screen.cursor_column;
  f.cursor_row = screen.cursor_row;
  return f;
}

std::string AttributeSequence(std::uint8_t attr) {
  std::string out = "\x1b[0;";
  const int fore = attr & 0x0F;
  out.push_back(fore >= 8 ? '9' : '3');
  out.push_back(AnsiColourDigit(fore));
  out += ";4";
  out.push_back(AnsiColourDigit(attr >> 4));
  if (attr & 0x80) out += ";5";
  out.push_back('m');
  return out;
}

std::string RenderFrame(const TerminalFrame* last, const TerminalFrame& next) {
  std::string out;
  int column = 0, row = 0;  // where the terminal's cursor is; 0 when not known
  int attr = -1;            // the terminal's attribute; -1 when not known
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kColumns; ++c) {
      const auto i = static_cast<std::size_t>((r - 1) * Screen::kColumns + (c - 1));
      const Cell& cell = next.cells[i];
      if (last && last->cells[i] == cell) continue;
      if (c != column || r != row) AppendCursorPosition(out, c, r);
      if (cell.attr != attr) {
        out += AttributeSequence(cell.attr);
        attr = cell.attr;
      }
      AppendUtf8(out, Cp437ToUnicode(cell.ch));
      column = c + 1;  // at column 80 the cursor stays, which the next run repositions anyway
      row = r;
    }
  }
  if (!out.empty() || !last || last->cursor_column != next.cursor_column ||
      last->cursor_row != next.cursor_row) {
    AppendCursorPosition(out, next.cursor_column, next.cursor_row);
  }
  return out;
}

}  // namespace tarvelin::platform
