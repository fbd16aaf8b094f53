// Small helpers shared by the kit and the application: case conversions, the directory-name
// completion, the file-existence test, and the date and time as texts.
#pragma once

#include <string_view>

#include "doorkit/text.h"
#include "platform/clock.h"
#include "platform/decimal.h"

namespace tarvelin::doorkit {

// a-z to A-Z; every other character kept.
Text255 UpperCaseText(std::string_view text);
// The first character and every character after a space or "-" upper-cased (a-z), every other
// capital A-Z made small: "JEAN-PAUL O'NEIL" gives "Jean-Paul O'neil".
Text255 ProperCaseText(std::string_view text);
// A directory name with a separator at its end: the text unchanged when it ends with "\" or
// "/"; otherwise "/" appended when the text holds a "/" (a POSIX path), else "\".
Text255 AddBackslash(std::string_view text);
// A directory search with every attribute allowed, directories included; the name is cut to
// 79 characters first and may hold wildcards.
bool FileExists(std::string_view name);
// "Mon, Jan 5, 1994".
Text255 DateText(const platform::LocalDateTime& now);
// "09:05:00".
Text255 TimeText(const platform::LocalDateTime& now);
// The eight-character text of a flag byte: "X" for a set bit, "-" for a clear one, bit 0 first.
Text<8> FlagBitText(std::uint8_t flags);

// The shortest signed decimal form of a number, written into a small buffer without the heap.
// Returns the view of the digits inside buf.
using platform::DecimalText;

}  // namespace tarvelin::doorkit
