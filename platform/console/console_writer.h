// Writing bytes onto the emulated screen, in one of two ways:
//  - as the console library's own writer does, before standard output is rebound: characters in
//    the console library's text attribute; CR, LF, BS and BEL act, every other byte is a glyph;
//  - as a DOS console with ANSI.SYS shows the operating system's standard output, afterwards:
//    SGR colours, erase display and line, cursor moves, position, save and restore; CR, LF, BS,
//    BEL (nothing shown), TAB and form feed (clears the screen) act.
// Both wrap at column 80 and scroll at row 25. The writer does no I/O: bytes in, cells out. It
// keeps the parser state between calls (a sequence may be split over two writes) and the
// stream's own attribute, which is not the console library's: ANSI.SYS keeps its own colour.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/console/screen.h"

namespace tarvelin::platform {

class ConsoleWriter {
 public:
  void Write(Screen& screen, std::string_view bytes, bool ansi);

  // The attribute the stream writes in (ANSI.SYS starts in light grey on black).
  std::uint8_t stream_attr() const { return attr_; }

 private:
  enum class State : std::uint8_t { kText, kEscape, kCsi };
  static constexpr int kMaxParams = 16;
  static constexpr int kMaxParamValue = 9999;

  void PutGlyph(Screen& s, std::uint8_t ch, std::uint8_t attr);
  void LineFeed(Screen& s, std::uint8_t attr);
  void Control(Screen& s, std::uint8_t ch, bool ansi);
  void CsiByte(Screen& s, std::uint8_t ch);
  void Dispatch(Screen& s, std::uint8_t final_byte);
  void SelectGraphicRendition();
  int Param(int i, int fallback) const;

  State state_ = State::kText;
  std::uint8_t attr_ = 0x07;
  int saved_column_ = 1, saved_row_ = 1;
  std::array<int, kMaxParams> params_{};
  int param_count_ = 0;
  bool private_ = false;  // a private marker or an intermediate byte: not ours, dropped
};

}  // namespace tarvelin::platform
