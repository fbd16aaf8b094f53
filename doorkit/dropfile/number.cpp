#include <algorithm>
#include <cstdint>

#include "doorkit/dropfile/dropfile.h"

namespace tarvelin::doorkit {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool WholeNumberValue(std::string_view text, std::int32_t* value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;  // no digits at all
  // The magnitude is collected in 64 bits and checked against the signed 32-bit range after
  // every digit, so no length of digits can overflow it.
  std::int64_t magnitude = 0;
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; i < text.size(); ++i) {
    const int d =
        base == 16 ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    magnitude = magnitude * base + d;
    if (magnitude > limit) return false;
  }
  *value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

namespace dropfile {

std::int16_t DropFileNumber(std::string_view line) {
  std::int32_t value = 0;
  if (!WholeNumberValue(line, &value)) return 0;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}

std::int16_t DropFileMinutes(std::string_view line) {
  std::int32_t value = 0;
  if (!WholeNumberValue(line, &value)) {
    // Beyond the 32-bit range: still a count of minutes when it is decimal digits in full.
    std::size_t i = line.find_first_not_of(' ');
    if (i != std::string_view::npos && line[i] == '+') ++i;
    if (i == std::string_view::npos || i == line.size()) return 0;
    for (; i < line.size(); ++i)
      if (line[i] < '0' || line[i] > '9') return 0;
    return INT16_MAX;
  }
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace dropfile
}  // namespace tarvelin::doorkit
