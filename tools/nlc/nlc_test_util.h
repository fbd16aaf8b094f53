// Helpers of the compiler's tests: the fixture lists, and nodediffs made from two lists the way
// a nodelist publisher makes them.
#pragma once

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin::nlc::testing {

inline const std::string kTestData = std::string(TARVELIN_SOURCE_DIR) + "/tools/nlc/testdata/";

// Four consecutive weekly editions of a made-up network, in distribution form (CR LF, Ctrl-Z,
// the CRC on the first line), across a year's end: days 346, 353 and 360 of 1997, day 2 of 1998.
inline const std::vector<std::string> kWeeks = {"NODELIST.346", "NODELIST.353", "NODELIST.360",
                                                "NODELIST.002"};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Spit(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Week(std::size_t i) {
  return Slurp(kTestData + "weeks/" + kWeeks[i]);
}

// The lines of a CR LF text up to its Ctrl-Z.
inline std::vector<std::string> CrLfLines(std::string_view text) {
  text = text.substr(0, text.find('\x1A'));
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    lines.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
  }
  return lines;
}

// The nodediff that makes new_text from old_text: the old list's first line, then A, C and D
// commands from a longest common subsequence of the lines, CR LF and a Ctrl-Z at the end.
inline std::string MakeNodediff(std::string_view old_text, std::string_view new_text) {
  const std::vector<std::string> a = CrLfLines(old_text), b = CrLfLines(new_text);
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::string out = a.at(0) + "\r\n";
  char run = 0;
  std::vector<std::string> added;
  std::size_t count = 0;
  auto flush = [&] {
    if (run) out += run + std::to_string(count) + "\r\n";
    for (const auto& line : added) out += line + "\r\n";
    added.clear();
    count = 0;
  };
  auto step = [&](char c) {
    if (c != run) flush();
    run = c;
    ++count;
  };
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j] && lcs[i][j] == lcs[i + 1][j + 1] + 1) {
      step('C');
      ++i, ++j;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      step('D');
      ++i;
    } else {
      step('A');
      added.push_back(b[j++]);
    }
  }
  flush();
  return out + "\x1A";
}

}  // namespace tarvelin::nlc::testing
