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

// The caller's line: what SyncTERM, NetRunner, PuTTY and xterm send for their keys, one key
// each; NUL and DEL as they are; cursor position reports kept apart; UTF-8 characters as
// their CP437 accented letters when UTF-8 input is on.
TEST(KeyDecoderCaller, KeysOfTheCallersTerminals) {
  struct Case {
    const char* name;
    std::string bytes;
    bool utf8;
    std::string keys;
  };
  const Case cases[] = {
      {"xterm and PuTTY cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD", false,
       std::string("\0H\0P\0M\0K\0H\0K", 12)},
      {"SyncTERM and NetRunner editing keys", "\x1b[H\x1b[K\x1b[@\x1b[V\x1b[U", false,
       std::string("\0G\0O\0R\0I\0Q", 10)},
      {"VT220 editing keys", "\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~", false,
       std::string("\0G\0O\0R\0S\0I\0Q", 12)},
      {"F1 to F12",
       "\x1bOP\x1bOQ\x1bOR\x1bOS\x1bOt\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       false, std::string("\0;\0<\0=\0>\0?\0@\0A\0B\0C\0D\0\x85\0\x86", 24)},
      {"PuTTY's Linux-console F1 to F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", false,
       std::string("\0;\0<\0=\0>\0?", 10)},
      {"keys with modifiers and unknown sequences are dropped", "\x1b[1;5Aq\x1b[99z\x1bOzr", false,
       "qr"},
      {"NUL and DEL pass", std::string("\0A\x7f", 3), false, std::string("\0A\x7f", 3)},
      {"cursor reports are no keys", "a\x1b[12;40Rb\x1b[1;2R", false, "ab"},
      {"bytes from 128 up pass without UTF-8", "\x84\xc3\xa4", false, "\x84\xc3\xa4"},
      {"UTF-8 accented letters", "\xc3\xa4\xc3\x96\xc3\x9f\xc3\xb1\xc3\xa9", true,
       "\x84\x99\xe1\xa4\x82"},
      {"UTF-8 without an accented CP437 letter",
       "\xe2\x82\xac\xc2\xa3\xe2\x94\x80\xf0\x9f\x98\x80x", true, "x"},
      {"malformed UTF-8 is dropped", "\xa4y\xc3z\xff", true, "yz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder d(KeyDecoder::Source::kCaller);
    d.SetUtf8Input(c.utf8);
    d.Feed(c.bytes, 0);
    std::string keys;
    while (d.HasKey()) keys.push_back(static_cast<char>(d.TakeKey()));
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(KeyDecoderCaller, ReportsAreKeptAndTheEscTimeoutIsLonger) {
  KeyDecoder d(KeyDecoder::Source::kCaller);
  d.Feed("\x1b[5;1", 0);
  d.Feed("0R\x1b[5;11R", 20);
  KeyDecoder::CursorReport r{};
  ASSERT_TRUE(d.TakeCursorReport(&r));
  EXPECT_EQ(r.row, 5);
  EXPECT_EQ(r.column, 10);
  ASSERT_TRUE(d.TakeCursorReport(&r));
  EXPECT_EQ(r.column, 11);
  EXPECT_FALSE(d.TakeCursorReport(&r));
  EXPECT_FALSE(d.HasKey());

  d.Feed("\x1b", 1000);
  d.Settle(1249);
  EXPECT_FALSE(d.HasKey());
  EXPECT_EQ(d.MsUntilSettled(1200), 50);
  d.Settle(1250);
  EXPECT_EQ(d.TakeKey(), 27);
}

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
