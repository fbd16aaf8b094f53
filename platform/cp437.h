// Code page 437, the PC's character set, as Unicode: one table for everything that shows the
// door's bytes on a Unicode terminal (the sysop's screen, a caller whose terminal speaks UTF-8).
#pragma once

#include <cstdint>
#include <string>

namespace tarvelin::platform {

// The Unicode code point of a CP437 character as a PC shows it on screen (0 to 31 as the PC's
// glyphs, 127 as the house).
char32_t Cp437ToUnicode(std::uint8_t ch);
// The CP437 character (128 to 255) that shows the code point, or -1 when none does.
int UnicodeToCp437(char32_t cp);
// The accented letters of CP437 (Ç to Ü, á to Ñ, and ß): the letters a caller may type into
// a text besides a to z and A to Z.
bool Cp437IsAccentedLetter(std::uint8_t ch);
// Appends the UTF-8 form of a code point below U+10000 (every CP437 glyph is one).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace tarvelin::platform
