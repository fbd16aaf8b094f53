#include "tools/nlc/nlc_messages.h"

namespace tarvelin::nlc {

namespace {

void AppendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// The length of the well-formed UTF-8 character of two or more bytes at s[0], or 0.
std::size_t Utf8Length(std::string_view s, char32_t* code_point) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::size_t n = 0;
  char32_t cp = 0, min = 0;
  if (b(0) >= 0xC2 && b(0) <= 0xDF) {
    n = 2, cp = b(0) & 0x1F, min = 0x80;
  } else if (b(0) >= 0xE0 && b(0) <= 0xEF) {
    n = 3, cp = b(0) & 0x0F, min = 0x800;
  } else if (b(0) >= 0xF0 && b(0) <= 0xF4) {
    n = 4, cp = b(0) & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *code_point = cp;
  return n;
}

}  // namespace

std::string Cut(std::string_view text) {
  if (text.size() <= kQuoteLength) return std::string(text);
  std::string out(text.substr(0, kQuoteLength));
  out += "...";
  return out;
}

std::string Quoted(std::string_view text) {
  return "\"" + Cut(text) + "\"";
}

std::string QuotedFirstLine(std::string_view first_line) {
  if (first_line.size() <= kFirstLineQuoteLength) return "\"" + std::string(first_line) + "\"";
  return "\"" + std::string(first_line.substr(0, kFirstLineQuoteLength)) + "...\"";
}

std::string ForTerminal(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size();) {
    const auto c = static_cast<unsigned char>(message[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = c >= 0x80 ? Utf8Length(message.substr(i), &cp) : 0;
    if (n > 0 && cp >= 0xA0) {
      out.append(message.substr(i, n));
      i += n;
      continue;
    }
    // A C0 or C1 control, DEL, or a byte of no well-formed character: each byte escaped.
    const std::size_t bytes = n > 0 ? n : 1;
    for (std::size_t k = 0; k < bytes; ++k)
      AppendEscaped(out, static_cast<unsigned char>(message[i + k]));
    i += bytes;
  }
  return out;
}

}  // namespace tarvelin::nlc
