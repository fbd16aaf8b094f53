#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

namespace tarvelin::platform {
namespace {

struct Feed {
  std::string bytes;
  std::int64_t at_ms;
};

struct KeyCase {
  const char* name;
  std::vector<Feed> feeds;
  std::int64_t settle_at_ms;  // Settle is asked at this time after the last feed
  std::string keys;           // what the keyboard delivers, in order
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

const KeyCase kCases[] = {
    {"OrdinaryCharacters", {{"aZ9\r", 0}}, 0, "aZ9\r"},
    {"CursorKeys",
     {{"\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD", 0}},
     0,
     std::string("\0H\0P\0M\0K\0H\0K", 12)},
    {"FunctionKeys",
     {{"\x1bOP\x1bOS\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[[A\x1b[[E", 0}},
     0,
     std::string("\0;\0>\0;\0?\0@\0D\0;\0?", 16)},
    {"EditingKeys",
     {{"\x1b[H\x1b[1~\x1bOH\x1b[F\x1b[4~\x1b[5~\x1b[6~\x1b[2~\x1b[3~", 0}},
     0,
     std::string("\0G\0G\0G\0O\0O\0I\0Q\0R\0S", 18)},
    {"SequenceSplitOverReads", {{"\x1b", 0}, {"[", 5}, {"6~", 10}}, 10, std::string("\0Q", 2)},
    {"LoneEscWaitsForItsTimeout", {{"\x1b", 0}}, 99, ""},
    {"LoneEscSettledByTimeout", {{"\x1b", 0}}, 100, "\x1b"},
    {"EscAndALetterTypedQuickly", {{"\x1bx", 0}}, 0, "\x1bx"},
    {"EscAndTheStartOfASequenceSettled", {{"\x1bO", 0}}, 100, "\x1bO"},
    {"EscBeforeASequence", {{"\x1b\x1b[B", 0}}, 0, std::string("\x1b\0P", 3)},
    {"UnknownSequencesAreDropped", {{"\x1b[1;5A\x1b[99zq\x1bOzr", 0}}, 0, "qr"},
    {"BackspaceAndNul", {{std::string("\x7f\0", 2), 0}}, 0, std::string("\b\0\3", 3)},
    {"HighBytesPassed", {{"\xc3\xa9", 0}}, 0, "\xc3\xa9"},
};

class KeyDecoderTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderTest, Keys) {
  const KeyCase& c = GetParam();
  KeyDecoder d;
  for (const Feed& f : c.feeds) d.Feed(f.bytes, f.at_ms);
  d.Settle(c.settle_at_ms);
  std::string keys;
  while (d.HasKey()) keys.push_back(static_cast<char>(d.TakeKey()));
  EXPECT_EQ(keys, c.keys);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyDecoderTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(KeyDecoderWait, RemainingEscTimeoutWakesTheWait) {
  KeyDecoder d;
  EXPECT_EQ(d.MsUntilSettled(0), -1);
  d.Feed("\x1b", 1000);
  EXPECT_EQ(d.MsUntilSettled(1030), 70);
  EXPECT_EQ(d.MsUntilSettled(1200), 1);
  d.Settle(1200);
  EXPECT_EQ(d.TakeKey(), 27);
  EXPECT_EQ(d.MsUntilSettled(1200), -1);
}

}  // namespace
}  // namespace tarvelin::platform
