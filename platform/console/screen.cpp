#include "platform/console/screen.h"

#include <cstdio>

#include "platform/cp437.h"

namespace tarvelin::platform {

void Screen::Clear(std::uint8_t attr) {
  for (Cell& c : cells_) c = Cell{' ', attr};
  cursor_column = 1;
  cursor_row = 1;
  dirty = true;
}

std::string Screen::DumpText() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) AppendUtf8(out, Cp437ToUnicode(at(c, r).ch));
    out.push_back('\n');
  }
  return out;
}

std::string Screen::DumpAttributes() const {
  std::string out;
  char hex[3];
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      std::snprintf(hex, sizeof hex, "%02X", at(c, r).attr);
      out += hex;
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace tarvelin::platform
