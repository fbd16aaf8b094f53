// The PC text colours by name, for the colour triple every write takes: background 0-7,
// foreground 0-15 (8-15 are the bright forms of 0-7) and blink.
#pragma once

#include <cstdint>

namespace tarvelin::doorkit::colour {

inline constexpr std::uint8_t kBlack = 0;
inline constexpr std::uint8_t kBlue = 1;
inline constexpr std::uint8_t kGreen = 2;
inline constexpr std::uint8_t kCyan = 3;
inline constexpr std::uint8_t kRed = 4;
inline constexpr std::uint8_t kMagenta = 5;
inline constexpr std::uint8_t kBrown = 6;
inline constexpr std::uint8_t kLightGray = 7;
inline constexpr std::uint8_t kDarkGray = 8;
inline constexpr std::uint8_t kLightBlue = 9;
inline constexpr std::uint8_t kLightGreen = 10;
inline constexpr std::uint8_t kLightCyan = 11;
inline constexpr std::uint8_t kLightRed = 12;
inline constexpr std::uint8_t kPink = 13;
inline constexpr std::uint8_t kYellow = 14;
inline constexpr std::uint8_t kWhite = 15;

// The blink byte: 1 blinks, every other value is steady.
inline constexpr std::uint8_t kSteady = 0;
inline constexpr std::uint8_t kBlinking = 1;

}  // namespace tarvelin::doorkit::colour
