// The decimal text of a whole number: the shortest signed form, no padding ("-5", "0",
// "32767"), written without the heap for the door's per-record and per-cell texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvelin::platform {

// Room for every 64-bit number with its sign.
inline constexpr std::size_t kDecimalTextSize = 24;

// The text inside buf.
std::string_view DecimalText(long long value, char (&buf)[kDecimalTextSize]);
// The text written at out, which has room for kDecimalTextSize characters; returns its end.
char* WriteDecimal(char* out, long long value);
void AppendDecimal(std::string& out, long long value);

}  // namespace tarvelin::platform
