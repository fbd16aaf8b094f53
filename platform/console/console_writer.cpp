#include "platform/console/console_writer.h"

#include <algorithm>

#include "platform/pc_colour.h"

namespace tarvelin::platform {

namespace {

constexpr std::uint8_t kEsc = 27;

void Scroll(Screen& s, std::uint8_t attr) {
  for (int i = 0; i < Screen::kCells - Screen::kColumns; ++i)
    s.cell(i) = s.cell(i + Screen::kColumns);
  for (int c = 1; c <= Screen::kColumns; ++c) s.at(c, Screen::kRows) = Cell{' ', attr};
}

}  // namespace

void ConsoleWriter::LineFeed(Screen& s, std::uint8_t attr) {
  if (s.cursor_row >= Screen::kRows) {
    Scroll(s, attr);
    s.cursor_row = Screen::kRows;
  } else {
    ++s.cursor_row;
  }
}

void ConsoleWriter::PutGlyph(Screen& s, std::uint8_t ch, std::uint8_t attr) {
  s.at(s.cursor_column, s.cursor_row) = Cell{ch, attr};
  if (++s.cursor_column > Screen::kColumns) {
    s.cursor_column = 1;
    LineFeed(s, attr);
  }
}

// Control characters that act; returns without showing anything for them.
void ConsoleWriter::Control(Screen& s, std::uint8_t ch, bool ansi) {
  const std::uint8_t attr = ansi ? attr_ : s.text_attr;
  switch (ch) {
    case '\r':
      s.cursor_column = 1;
      break;
    case '\n':
      LineFeed(s, attr);
      break;
    case 8:
      if (s.cursor_column > 1) --s.cursor_column;
      break;
    case 7:
      break;  // the bell sounds; nothing is shown
    case 9:   // the console driver expands a tab to spaces up to the next eighth column
      do PutGlyph(s, ' ', attr);
      while ((s.cursor_column - 1) % 8 != 0);
      break;
    case 12:
      s.Clear(attr_);
      break;  // form feed clears the local screen
    default:
      PutGlyph(s, ch, attr);
  }
}

int ConsoleWriter::Param(int i, int fallback) const {
  if (i >= param_count_ || params_[static_cast<std::size_t>(i)] == 0) return fallback;
  return params_[static_cast<std::size_t>(i)];
}

void ConsoleWriter::SelectGraphicRendition() {
  const int count = std::max(param_count_, 1);  // ESC[m is ESC[0m
  for (int i = 0; i < count; ++i) {
    const int p = i < param_count_ ? params_[static_cast<std::size_t>(i)] : 0;
    if (p == 0) {
      attr_ = 0x07;
    } else if (p == 1) {
      attr_ |= 0x08;
    } else if (p == 5) {
      attr_ |= 0x80;
    } else if (p >= 30 && p <= 37) {
      attr_ = static_cast<std::uint8_t>((attr_ & 0xF8) | PcColour(p - 30));
    } else if (p >= 40 && p <= 47) {
      attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | (PcColour(p - 40) << 4));
    }
    // Any other rendition is not the console driver's and leaves the attribute as it is.
  }
}

void ConsoleWriter::Dispatch(Screen& s, std::uint8_t final_byte) {
  auto clamp_column = [](int c) { return std::clamp(c, 1, Screen::kColumns); };
  auto clamp_row = [](int r) { return std::clamp(r, 1, Screen::kRows); };
  switch (final_byte) {
    case 'm':
      SelectGraphicRendition();
      break;
    case 'A':
      s.cursor_row = clamp_row(s.cursor_row - Param(0, 1));
      break;
    case 'B':
      s.cursor_row = clamp_row(s.cursor_row + Param(0, 1));
      break;
    case 'C':
      s.cursor_column = clamp_column(s.cursor_column + Param(0, 1));
      break;
    case 'D':
      s.cursor_column = clamp_column(s.cursor_column - Param(0, 1));
      break;
    case 'H':
    case 'f':
      s.cursor_row = clamp_row(Param(0, 1));
      s.cursor_column = clamp_column(Param(1, 1));
      break;
    case 'J':
      if (param_count_ == 1 && params_[0] == 2) s.Clear(attr_);
      break;
    case 'K':
      if (Param(0, 0) == 0) {
        for (int c = s.cursor_column; c <= Screen::kColumns; ++c)
          s.at(c, s.cursor_row) = Cell{' ', attr_};
      }
      break;
    case 's':
      saved_column_ = s.cursor_column;
      saved_row_ = s.cursor_row;
      break;
    case 'u':
      s.cursor_column = saved_column_;
      s.cursor_row = saved_row_;
      break;
    default:
      break;  // not the console driver's: dropped
  }
}

void ConsoleWriter::CsiByte(Screen& s, std::uint8_t ch) {
  if (ch >= '0' && ch <= '9') {
    if (param_count_ == 0) param_count_ = 1;
    if (param_count_ <= kMaxParams) {
      int& p = params_[static_cast<std::size_t>(param_count_ - 1)];
      p = std::min(p * 10 + (ch - '0'), kMaxParamValue);
    }
  } else if (ch == ';') {
    if (param_count_ == 0) param_count_ = 1;
    if (param_count_ < kMaxParams) {
      params_[static_cast<std::size_t>(param_count_)] = 0;
    }
    ++param_count_;
    if (param_count_ > kMaxParams + 1) param_count_ = kMaxParams + 1;
  } else if (ch >= 0x3C && ch <= 0x3F) {
    private_ = true;  // "<", "=", ">", "?": private modes, not ours
  } else if (ch >= 0x20 && ch <= 0x2F) {
    private_ = true;  // intermediate bytes
  } else if (ch >= 0x40 && ch <= 0x7E) {
    state_ = State::kText;
    // A sequence with more parameters than we keep is malformed for us: dropped whole.
    if (!private_ && param_count_ <= kMaxParams) Dispatch(s, ch);
  } else {
    // Anything else breaks the sequence off; the byte itself is taken as ordinary output.
    state_ = State::kText;
    if (ch == kEsc) {
      state_ = State::kEscape;
    } else {
      Control(s, ch, true);
    }
  }
}

void ConsoleWriter::Write(Screen& s, std::string_view bytes, bool ansi) {
  for (const char byte : bytes) {
    const auto ch = static_cast<std::uint8_t>(byte);
    if (!ansi) {
      state_ = State::kText;
      switch (ch) {
        case '\r':
        case '\n':
        case 8:
        case 7:
          Control(s, ch, false);
          break;
        default:
          PutGlyph(s, ch, s.text_attr);
      }
      continue;
    }
    switch (state_) {
      case State::kText:
        if (ch == kEsc) {
          state_ = State::kEscape;
        } else {
          Control(s, ch, true);
        }
        break;
      case State::kEscape:
        if (ch == '[') {
          state_ = State::kCsi;
          params_.fill(0);
          param_count_ = 0;
          private_ = false;
        } else if (ch == kEsc) {
          // ESC ESC: the first one is no sequence and shows as its glyph; the second may
          // start one.
          PutGlyph(s, kEsc, attr_);
        } else {
          // ESC followed by anything but "[" is no sequence of the console driver: the screen
          // shows the ESC as its glyph (a left arrow), as the PC's teletype output does, and
          // the byte as ordinary output.
          state_ = State::kText;
          PutGlyph(s, kEsc, attr_);
          Control(s, ch, true);
        }
        break;
      case State::kCsi:
        CsiByte(s, ch);
        break;
    }
  }
  s.dirty = true;
}

}  // namespace tarvelin::platform
