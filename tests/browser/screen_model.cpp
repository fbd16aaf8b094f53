// The door's own 80x25 screen model of a caller's byte stream, for the browser terminal test:
// the stream on standard input is written onto the emulated screen as the local console shows
// the door's output (ANSI on), and the cells and the cursor are printed as one line of JSON:
//   {"cursor":[column,row],"cells":[[glyph,attribute],...]}
// with 2,000 cells row by row, each glyph the Unicode code point of its CP437 character and the
// attribute the PC's (background in bits 4-6, blink in bit 7, foreground in bits 0-3); column
// and row count from 1.
//
//   screen_model [--utf8] < stream   the stream as a UTF-8 caller receives it: decoded first
//   screen_model --cp437             the code points of the 256 CP437 characters, as JSON
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "platform/console/console_writer.h"
#include "platform/console/screen.h"
#include "platform/cp437.h"

namespace {

using tarvelin::platform::Cp437ToUnicode;

// The CP437 bytes of a stream that a UTF-8 caller receives: the door sends every byte from 128
// up as the UTF-8 form of its CP437 character and every other byte as it is. A character that
// is no CP437 one (the door sends none) becomes "?".
std::string Cp437OfUtf8(std::string_view in) {
  std::map<char32_t, std::uint8_t> back;
  for (int b = 128; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    back[Cp437ToUnicode(byte)] = byte;
  }
  std::string out;
  for (std::size_t i = 0; i < in.size();) {
    const auto lead = static_cast<unsigned char>(in[i]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra == 0) {
      out += lead < 0x80 ? static_cast<char>(lead) : '?';
      ++i;
      continue;
    }
    char32_t cp = lead & (0x3F >> extra);
    std::size_t j = 1;
    for (; j <= static_cast<std::size_t>(extra) && i + j < in.size(); ++j)
      cp = (cp << 6) | (static_cast<unsigned char>(in[i + j]) & 0x3F);
    i += j;
    const auto found = back.find(cp);
    out += found == back.end() ? '?' : static_cast<char>(found->second);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view option = argc > 1 ? argv[1] : "";
  if (option == "--cp437") {
    std::string table = "[";
    for (int b = 0; b < 256; ++b) {
      if (b > 0) table += ",";
      table +=
          std::to_string(static_cast<std::uint32_t>(Cp437ToUnicode(static_cast<std::uint8_t>(b))));
    }
    std::cout << table << "]\n";
    return 0;
  }
  if (!option.empty() && option != "--utf8") {
    std::cerr << "usage: screen_model [--utf8] < stream | screen_model --cp437\n";
    return 2;
  }
  std::string stream((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (option == "--utf8") stream = Cp437OfUtf8(stream);

  tarvelin::platform::Screen screen;
  screen.Clear(0x07);
  tarvelin::platform::ConsoleWriter writer;
  writer.Write(screen, stream, /*ansi=*/true);

  std::string json = "{\"cursor\":[" + std::to_string(screen.cursor_column) + "," +
                     std::to_string(screen.cursor_row) + "],\"cells\":[";
  for (int i = 0; i < tarvelin::platform::Screen::kCells; ++i) {
    const tarvelin::platform::Cell& cell = screen.cell(i);
    if (i > 0) json += ",";
    json += "[" + std::to_string(static_cast<std::uint32_t>(Cp437ToUnicode(cell.ch))) + "," +
            std::to_string(cell.attr) + "]";
  }
  std::cout << json << "]}\n";
  return 0;
}
