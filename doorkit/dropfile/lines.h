// What the parsers share: line k (from 1) of a drop file, empty when the file does not have it;
// the first word of a name; a baud rate as the connection text DORINFO gives.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarvelin::doorkit::dropfile {

struct LineAt {
  std::span<const std::string> lines;
  std::string_view operator()(std::size_t k) const {
    return k >= 1 && k <= lines.size() ? std::string_view(lines[k - 1]) : std::string_view();
  }
};

inline std::string_view FirstWord(std::string_view name) {
  return name.substr(0, name.find(' '));
}

// "57600" becomes "57600 BAUD", so that the word before the first space is the baud rate, as
// the status line and the display files take it from DORINFO's connection line.
inline std::string BaudLine(std::string_view baud) {
  return baud.empty() ? std::string() : std::string(baud) + " BAUD";
}

}  // namespace tarvelin::doorkit::dropfile
