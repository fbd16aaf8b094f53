// Fixed-size binary records (the compiled nodelist's 125-byte records, the caller's EXITINFO.BBS
// record): little-endian numbers and length-prefixed texts over a byte array, never a cast of a
// packed struct.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvelin::platform {

// Little-endian fields and length-prefixed texts over a byte array.
template <std::size_t Size>
class ByteRecord {
 public:
  static constexpr std::size_t kSize = Size;
  std::array<std::uint8_t, Size> bytes{};

  std::uint16_t U16(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  std::int16_t I16(std::size_t at) const { return static_cast<std::int16_t>(U16(at)); }
  std::int32_t I32(std::size_t at) const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) |
                                     (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
                                     (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                                     (static_cast<std::uint32_t>(bytes[at + 3]) << 24));
  }
  void SetU16(std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  // A text of the given capacity at the offset: its length byte is trusted only up to the
  // capacity.
  std::string_view TextAt(std::size_t at, std::size_t capacity) const {
    std::size_t len = bytes[at];
    if (len > capacity) len = capacity;
    return {reinterpret_cast<const char*>(bytes.data() + at + 1), len};
  }
  void SetTextAt(std::size_t at, std::size_t capacity, std::string_view s) {
    const std::size_t len = s.size() < capacity ? s.size() : capacity;
    bytes[at] = static_cast<std::uint8_t>(len);
    for (std::size_t i = 0; i < len; ++i) bytes[at + 1 + i] = static_cast<std::uint8_t>(s[i]);
  }
};

}  // namespace tarvelin::platform
