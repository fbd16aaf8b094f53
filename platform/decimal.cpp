#include "platform/decimal.h"

#include <charconv>

namespace tarvelin::platform {

char* WriteDecimal(char* out, long long value) {
  return std::to_chars(out, out + kDecimalTextSize, value).ptr;
}

std::string_view DecimalText(long long value, char (&buf)[kDecimalTextSize]) {
  return {buf, static_cast<std::size_t>(WriteDecimal(buf, value) - buf)};
}

void AppendDecimal(std::string& out, long long value) {
  char buf[kDecimalTextSize];
  out += DecimalText(value, buf);
}

}  // namespace tarvelin::platform
