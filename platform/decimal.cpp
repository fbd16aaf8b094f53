#include "platform/decimal.h"

#include <charconv>

namespace tarvelin::platform {

std::string_view DecimalText(long long value, char (&buf)[kDecimalTextSize]) {
  const std::to_chars_result r = std::to_chars(buf, buf + kDecimalTextSize, value);
  return {buf, static_cast<std::size_t>(r.ptr - buf)};
}

void AppendDecimal(std::string& out, long long value) {
  char buf[kDecimalTextSize];
  out += DecimalText(value, buf);
}

}  // namespace tarvelin::platform
