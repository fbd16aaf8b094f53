#include "platform/line/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelin::platform {
namespace {

struct FilterCase {
  const char* name;
  std::string input;
  std::string data;     // what reaches the caller's keys
  std::string answers;  // what we send back
};

std::string S(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

const std::vector<FilterCase>& Cases() {
  static const std::vector<FilterCase> cases = {
      {"plain", "Hello", "Hello", ""},
      {"cr lf is cr", "a\r\nb", "a\rb", ""},
      {"cr nul is cr", S({'a', 13, 0, 'b'}), "a\rb", ""},
      {"lone cr stays", "a\rb", "a\rb", ""},
      {"cr cr lf", "\r\r\n", "\r\r", ""},
      {"lone lf stays", "a\nb", "a\nb", ""},
      {"nul without cr stays", S({'a', 0}), S({'a', 0}), ""},
      {"escaped ff is data", S({255, 255, 'x'}), S({255, 'x'}), ""},
      {"cr then escaped ff", S({13, 255, 255, 10}), S({13, 255, 10}), ""},
      {"do echo agreed silently", S({255, 253, 1, 'k'}), "k", ""},
      {"do sga agreed silently", S({255, 253, 3}), "", ""},
      {"do ttype refused", S({255, 253, 24}), "", S({255, 252, 24})},
      {"will naws refused", S({255, 251, 31}), "", S({255, 254, 31})},
      {"will echo refused", S({255, 251, 1}), "", S({255, 254, 1})},
      {"wont needs no answer", S({255, 252, 24}), "", ""},
      {"dont other needs no answer", S({255, 254, 24}), "", ""},
      {"dont echo turns it off once", S({255, 254, 1, 255, 254, 1}), "", S({255, 252, 1})},
      {"dont then do echo again", S({255, 254, 1, 255, 253, 1}), "", S({255, 252, 1, 255, 251, 1})},
      {"two-byte commands dropped", S({'a', 255, 241, 'b', 255, 249, 255, 246, 'c'}), "abc", ""},
      {"subnegotiation dropped", S({'a', 255, 250, 31, 0, 80, 0, 24, 255, 240, 'b'}), "ab", ""},
      {"escaped ff inside subnegotiation", S({255, 250, 24, 255, 255, 'z', 255, 240, 'q'}), "q",
       ""},
      {"broken-off subnegotiation", S({255, 250, 24, 'x', 255, 253, 24, 'y'}), "y",
       S({255, 252, 24})},
      {"unfinished subnegotiation swallows", S({255, 250, 24, 'x', 'y'}), "", ""},
      {"cr lf across a command", S({13, 255, 241, 10, 'a'}), "\ra", ""},
  };
  return cases;
}

std::string RunFilter(const std::string& input, std::size_t piece, std::string* answers) {
  TelnetFilter filter;
  std::string offer;
  filter.Start(&offer);
  std::string data;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  for (std::size_t i = 0; i < input.size(); i += piece) {
    filter.Receive(bytes + i, std::min(piece, input.size() - i), &data, answers);
  }
  return data;
}

TEST(TelnetFilter, OffersEchoAndSuppressGoAhead) {
  TelnetFilter filter;
  std::string offer;
  filter.Start(&offer);
  EXPECT_EQ(offer, S({255, 251, 1, 255, 251, 3}));
}

TEST(TelnetFilter, CasesWholeAndSplitAtEveryPoint) {
  for (const FilterCase& c : Cases()) {
    // Whole, one byte at a time, and in pieces of two and three: a sequence split across reads
    // must come out the same.
    for (std::size_t piece : {c.input.size() + 1, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      std::string answers;
      EXPECT_EQ(RunFilter(c.input, piece, &answers), c.data) << c.name << " piece " << piece;
      EXPECT_EQ(answers, c.answers) << c.name << " piece " << piece;
    }
  }
}

TEST(TelnetFilter, EncodeDoublesOnlyFf) {
  std::string out;
  for (int ch : {0, 65, 13, 10, 254, 255, 240}) {
    TelnetFilter::Encode(static_cast<std::uint8_t>(ch), &out);
  }
  EXPECT_EQ(out, S({0, 'A', 13, 10, 254, 255, 255, 240}));
}

}  // namespace
}  // namespace tarvelin::platform
