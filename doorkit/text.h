// The door's text type: a length-prefixed string of at most 255 characters with a declared
// capacity. Storing a longer text cuts it to the capacity. Comparisons are exact (length and
// every character). No heap: the characters live in the object.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarvelin::doorkit {

template <std::size_t Capacity>
class Text {
  static_assert(Capacity >= 1 && Capacity <= 255, "a text holds at most 255 characters");

 public:
  static constexpr std::size_t kCapacity = Capacity;

  constexpr Text() = default;
  Text(std::string_view s) { Assign(s); }  // NOLINT: texts convert like the DOS string type
  Text& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }

  void Assign(std::string_view s) {
    len_ = static_cast<std::uint8_t>(std::min(s.size(), Capacity));
    if (len_ > 0) std::memmove(chars_.data(), s.data(), len_);
  }
  void Append(std::string_view s) {
    const std::size_t n = std::min(s.size(), Capacity - len_);
    if (n > 0) std::memmove(chars_.data() + len_, s.data(), n);
    len_ = static_cast<std::uint8_t>(len_ + n);
  }
  void Append(char c) { Append(std::string_view(&c, 1)); }
  void Clear() { len_ = 0; }

  std::string_view view() const { return {chars_.data(), len_}; }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  char operator[](std::size_t i) const { return chars_[i]; }
  char& operator[](std::size_t i) { return chars_[i]; }

  bool operator==(std::string_view other) const { return view() == other; }
  template <std::size_t N>
  bool operator==(const Text<N>& other) const {
    return view() == other.view();
  }

 private:
  std::uint8_t len_ = 0;
  std::array<char, Capacity> chars_{};
};

using Text255 = Text<255>;

}  // namespace tarvelin::doorkit
