#include "platform/line/utf8_line.h"

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace tarvelin::platform {

void AppendCallerUtf8(std::uint8_t ch, std::string* out) {
  if (ch < 128) {
    out->push_back(static_cast<char>(ch));
  } else {
    AppendUtf8(*out, Cp437ToUnicode(ch));
  }
}

bool CharsetIsUtf8(const char* value) {
  if (value == nullptr) return false;
  return EqualIgnoringCase(value, "utf-8") || EqualIgnoringCase(value, "utf8");
}

}  // namespace tarvelin::platform

namespace tarvelin::platform {

bool CharsetIsAuto(const char* value) {
  return value != nullptr && EqualIgnoringCase(value, "auto");
}

}  // namespace tarvelin::platform
