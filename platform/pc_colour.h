// The eight colours of the PC text screen and the ANSI colour numbers of the same colours.
// The PC counts blue, green and red in bits 0, 1 and 2 of a colour, ANSI counts red, green and
// blue: so PC blue 1 is ANSI 4, PC red 4 is ANSI 1, cyan 3 is ANSI 6 and brown 6 is ANSI 3.
// The exchange is its own inverse, so one table serves both ways. The bright forms 8 to 15 and
// the background in bits 4 to 6 of an attribute use the same eight colours.
#pragma once

#include <array>
#include <cstdint>

namespace tarvelin::platform {

inline constexpr std::array<std::uint8_t, 8> kAnsiColourOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

// The ANSI colour number (0-7) of a PC colour; only its low three bits are read.
constexpr int AnsiColour(int pc_colour) {
  return kAnsiColourOfPc[static_cast<std::size_t>(pc_colour & 7)];
}
// The same as the digit of an SGR parameter ("3" + digit for the foreground, "4" + digit for
// the background).
constexpr char AnsiColourDigit(int pc_colour) {
  return static_cast<char>('0' + AnsiColour(pc_colour));
}
// The PC colour (0-7) of an ANSI colour number; only its low three bits are read.
constexpr std::uint8_t PcColour(int ansi_colour) {
  return kAnsiColourOfPc[static_cast<std::size_t>(ansi_colour & 7)];
}

}  // namespace tarvelin::platform
