// The emulated PC text screen: 80 columns by 25 rows of cells, each a CP437 character and an
// attribute byte (background in bits 4-7, foreground in bits 0-3). Columns and rows count from 1.
// Direct drawing writes cells; the console library and the standard-output interpreter act on
// the same grid; the sysop's terminal is drawn from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tarvelin::platform {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr int kCells = kColumns * kRows;

  // Cell by index 0..kCells-1 (row-major), or by column and row from 1.
  Cell& cell(int index) { return cells_[static_cast<std::size_t>(index)]; }
  const Cell& cell(int index) const { return cells_[static_cast<std::size_t>(index)]; }
  Cell& at(int column, int row) { return cell((row - 1) * kColumns + (column - 1)); }
  const Cell& at(int column, int row) const { return cell((row - 1) * kColumns + (column - 1)); }

  // Every cell a space in the attribute, cursor to the top left.
  void Clear(std::uint8_t attr);

  int cursor_column = 1, cursor_row = 1;
  // The console library's current text attribute.
  std::uint8_t text_attr = 0x07;

  // 25 lines of 80 characters (CP437 bytes as Latin-1 code points would be unreadable, so the
  // dump maps them to UTF-8 glyphs), each ended by "\n". For golden-screen tests.
  std::string DumpText() const;
  // 25 lines of 80 attribute bytes as two hex digits each, "\n"-ended.
  std::string DumpAttributes() const;

  // Changed since the terminal last drew it.
  bool dirty = true;

 private:
  std::array<Cell, kCells> cells_{};
};

}  // namespace tarvelin::platform
