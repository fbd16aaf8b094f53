// Builds the byte stream a caller must receive, from the door's output rules: every write
// names its colour, a colour sequence goes out only when the colour differs from the one
// written last (bright white on black at the start) and only to a caller with graphics. The
// first clear screen of a caller with graphics comes after a colour sequence, the start-up one
// when nothing was sent before, so that the terminal erases in black.
#pragma once

#include <string>
#include <string_view>

#include "platform/pc_colour.h"

namespace tarvelin::testing {

class CallerStream {
 public:
  explicit CallerStream(bool graphics) : graphics_(graphics) {}

  static std::string Sgr(int back, int fore, int blink) {
    const char intensity = fore > 7 ? '1' : '0';
    std::string s = "\x1b[";
    if (blink == 1) {
      s += intensity;
      s += ";5";
    } else {
      s += "0;";
      s += intensity;
    }
    s += ";3";
    s += platform::AnsiColourDigit(fore);
    s += ";4";
    s += platform::AnsiColourDigit(back);
    s += "m";
    return s;
  }

  CallerStream& Write(int fore, std::string_view text, int back = 0, int blink = 0) {
    if (fore != fore_ || back != back_ || blink != blink_) {
      fore_ = fore;
      back_ = back;
      blink_ = blink;
      if (graphics_) {
        s_ += Sgr(back, fore, blink);
        colour_sent_ = true;
      }
    }
    s_ += text;
    return *this;
  }
  CallerStream& Line(int fore, std::string_view text, int back = 0, int blink = 0) {
    Write(fore, text, back, blink);
    s_ += "\r\n";
    return *this;
  }
  CallerStream& NewLine() {
    s_ += "\r\n";
    return *this;
  }
  // The clear screen: erase-display and cursor-home with graphics (terminals other than
  // ANSI-BBS ones do not home the cursor on erase-display), a form feed without.
  CallerStream& Clear() {
    if (!graphics_) return Write(15, "\f");
    if (!colour_sent_) blink_ = -1;  // the start-up colour goes out too
    return Write(15, "\x1b[2J\x1b[H");
  }
  // The door's last bytes: SGR 0, which gives a caller with graphics the terminal's own
  // attributes back.
  CallerStream& End() {
    if (graphics_) s_ += "\x1b[0m";
    return *this;
  }
  // The three characters backspace, space, backspace, count times, in the colour.
  CallerStream& Erase(int fore, int count) {
    Write(fore, "");
    for (int i = 0; i < count; ++i) s_ += "\b \b";
    return *this;
  }
  CallerStream& Raw(std::string_view bytes) {
    s_ += bytes;
    return *this;
  }

  const std::string& str() const { return s_; }

 private:
  bool graphics_;
  int fore_ = 15, back_ = 0, blink_ = 0;
  bool colour_sent_ = false;
  std::string s_;
};

}  // namespace tarvelin::testing
