// Expected screens for tests, written as rows of CP437 text: rows not named are blank, named
// rows are padded with spaces to 80 columns. Compared whole through the screen's dumps.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/console/screen.h"

namespace tarvelin::platform::testing {

inline std::string ExpectedText(const std::map<int, std::string>& rows) {
  Screen s;
  s.Clear(0x07);
  for (const auto& [row, text] : rows) {
    for (std::size_t i = 0; i < text.size() && i < 80; ++i)
      s.at(static_cast<int>(i) + 1, row).ch = static_cast<std::uint8_t>(text[i]);
  }
  return s.DumpText();
}

struct AttrRun {
  int row, first_column, last_column;
  std::uint8_t attr;
};

// Every cell in fill, then the runs in order.
inline std::string ExpectedAttributes(std::uint8_t fill, const std::vector<AttrRun>& runs) {
  Screen s;
  s.Clear(fill);
  for (const AttrRun& r : runs)
    for (int c = r.first_column; c <= r.last_column; ++c) s.at(c, r.row).attr = r.attr;
  return s.DumpAttributes();
}

// A row of fields at given columns (from 1), spaces between.
inline std::string Fields(const std::vector<std::pair<int, std::string>>& fields) {
  std::string row(80, ' ');
  for (const auto& [column, text] : fields)
    row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  return row.substr(0, 80);
}

}  // namespace tarvelin::platform::testing
