#include "tools/nlc/nodelist_text.h"

#include <gtest/gtest.h>

#include <random>

#include "tools/nlc/nlc_messages.h"

namespace tarvelin::nlc {
namespace {

// The CRC one byte at a time, straight from its definition, to check the table-driven one.
std::uint16_t ReferenceCrc(std::string_view data) {
  unsigned crc = 0;
  for (unsigned char c : data) {
    crc ^= static_cast<unsigned>(c) << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : crc << 1;
    crc &= 0xFFFF;
  }
  return static_cast<std::uint16_t>(crc);
}

TEST(NodelistCrcTest, KnownValues) {
  // The XMODEM CRC's published check value and two short ones.
  const std::pair<std::string_view, std::uint16_t> cases[] = {
      {"", 0x0000}, {"A", 0x58E5}, {"123456789", 0x31C3}};
  for (const auto& [data, crc] : cases) {
    NodelistCrc c;
    c.AddBytes(data);
    EXPECT_EQ(c.value(), crc) << data;
  }
}

TEST(NodelistCrcTest, AnyLengthInAnyPiecesMatchesTheDefinition) {
  std::mt19937 random(7);
  std::string data(3000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  for (std::size_t len : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 1000u, 3000u}) {
    const std::string_view part(data.data(), len);
    NodelistCrc whole, pieces;
    whole.AddBytes(part);
    for (std::size_t at = 0; at < len; at += 5) pieces.AddBytes(part.substr(at, 5));
    EXPECT_EQ(whole.value(), ReferenceCrc(part)) << len;
    EXPECT_EQ(pieces.value(), ReferenceCrc(part)) << len;
  }
}

TEST(NodelistCrcTest, StatedCrcOfFirstLine) {
  const std::pair<std::string_view, int> cases[] = {
      {";A FidoNet Nodelist for Friday, May 3, 1996 -- Day number 123 : 57520", 57520},
      {";A Nodelist for Friday -- Day number 005 : 00042  ", 42},
      {";A Nodelist -- Day number 005 :65535", 65535},
      {";A Nodelist -- Day number 005 : 65536", -1},
      {";A Nodelist -- Day number 005 : 123456", -1},
      {";A Nodelist without a check value", -1},
      {";A Time 12:30", 30},  // a number after the last colon is taken as the check value
      {"Zone,1,Zone_One,Somewhere,Zed,000-555-0000,300 : 12345", -1},
      {";S Segment : x123", -1},
  };
  for (const auto& [line, crc] : cases) EXPECT_EQ(StatedCrc(line), crc) << line;
}

TEST(ListDateTest, DayNumberAndYearFromTheFirstLine) {
  const std::pair<std::string_view, std::optional<ListDate>> cases[] = {
      {";A FidoNet Nodelist for Friday, January 2, 1998 -- Day number 002 : 12345",
       ListDate{1998, 2}},
      {";A Testnet Nodelist for Friday, December 12, 1997 -- Day number 346 : 39211",
       ListDate{1997, 346}},
      {";A Nodelist for Friday -- DAY NUMBER 45 : 1", ListDate{0, 45}},
      {";A Nodelist for 12/31/97 -- Day number 365 : 1", ListDate{0, 365}},
      {";A Nodelist for Friday, 2025 -- Day number 1234 : 1", std::nullopt},
      {";A Nodelist without a date : 12345", std::nullopt},
  };
  for (const auto& [line, date] : cases) EXPECT_EQ(ListDateOf(line), date) << line;
  EXPECT_GT((ListDate{1998, 2}), (ListDate{1997, 346}));
  EXPECT_GT((ListDate{1997, 353}), (ListDate{1997, 346}));
}

TEST(MessageTextTest, ControlCharactersEscapedUtf8Kept) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain text, 100% ASCII ~", "plain text, 100% ASCII ~"},
      {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
      {std::string_view("a\0b\x7f\tc\r\n", 8), "a\\x00b\\x7f\\x09c\\x0d\\x0a"},
      {"C1 CSI \x9b"
       "6n and as UTF-8 \xc2\x9b"
       "6n",
       "C1 CSI \\x9b6n and as UTF-8 \\xc2\\x9b6n"},
      {"J\xc3\xb6rg in UTF-8 \xe2\x94\x80", "J\xc3\xb6rg in UTF-8 \xe2\x94\x80"},
      {"CP437 V\x84xj\x94 and a cut \xc3", "CP437 V\\x84xj\\x94 and a cut \\xc3"},
      {"overlong \xc0\xaf, surrogate \xed\xa0\x80",
       "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80"},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(ForTerminal(message), shown) << message;
}

TEST(MessageTextTest, QuotesCutToSixtyCharacters) {
  EXPECT_EQ(Quoted("short"), "\"short\"");
  EXPECT_EQ(Quoted(std::string(60, 'x')), "\"" + std::string(60, 'x') + "\"");
  EXPECT_EQ(Quoted(std::string(50 << 20, 'x')), "\"" + std::string(60, 'x') + "...\"");
}

// A source that hands out its text a few bytes at a time, so line ends fall across reads.
class TrickleSource : public ByteSource {
 public:
  TrickleSource(std::string_view text, std::size_t step) : text_(text), step_(step) {}
  std::ptrdiff_t Read(char* buf, std::size_t size) override {
    const std::size_t n = std::min({size, step_, text_.size()});
    std::copy_n(text_.data(), n, buf);
    text_.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string_view text_;
  std::size_t step_;
};

struct ReadResult {
  std::vector<std::string> lines;  // a cut line ends in "<cut>"
  std::string error;
  int stated_crc;
  std::uint16_t body_crc;
};

ReadResult ReadAll(ByteSource& source, std::uint64_t max_bytes = kDefaultMaxTextBytes) {
  LineReader reader(source, max_bytes);
  ReadResult r;
  Line line;
  while (reader.Next(&line)) r.lines.push_back(std::string(line.text) + (line.cut ? "<cut>" : ""));
  r.error = reader.error();
  r.stated_crc = reader.stated_crc();
  r.body_crc = reader.body_crc();
  return r;
}

TEST(LineReaderTest, LineEndsCtrlZAndCrcWhateverTheReadSizes) {
  const std::string body = "two\r\nthree\nfour\rfive\r\r\nseven";
  NodelistCrc crc;
  crc.AddBytes("two\r\nthree\r\nfour\r\nfive\r\n\r\nseven");
  const std::string text =
      ";A List : " + std::to_string(crc.value()) + "\r\n" + body + "\x1A" + "after\r\n";
  for (std::size_t step : {1u, 2u, 3u, 7u, 1000u}) {
    TrickleSource source(text, step);
    const ReadResult r = ReadAll(source);
    EXPECT_EQ(r.lines, (std::vector<std::string>{";A List : " + std::to_string(crc.value()), "two",
                                                 "three", "four", "five", "", "seven"}))
        << step;
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.stated_crc, crc.value());
    EXPECT_EQ(r.body_crc, crc.value()) << step;
  }
}

TEST(LineReaderTest, LongLinesAreCutButCountWhole) {
  const std::string huge(3 * kMaxLineLength + 17, 'N');
  const std::string exact(kMaxLineLength, 'E');
  const std::string body = huge + "\r\n" + exact + "\r\nend";
  NodelistCrc crc;
  crc.AddBytes(body);
  const std::string text = ";A : " + std::to_string(crc.value()) + "\r\n" + body;
  for (std::size_t step : {1u, 4095u, 4096u, 100000u}) {
    TrickleSource source(text, step);
    const ReadResult r = ReadAll(source);
    ASSERT_EQ(r.lines.size(), 4u) << step;
    EXPECT_EQ(r.lines[1], std::string(kMaxLineLength, 'N') + "<cut>") << step;
    EXPECT_EQ(r.lines[2], exact) << step;
    EXPECT_EQ(r.lines[3], "end") << step;
    EXPECT_EQ(r.body_crc, crc.value()) << step;
  }
  // A line with no end at all (a text of NULs) is one cut line.
  const std::string nuls(1 << 20, '\0');
  StringSource source(nuls);
  const ReadResult r = ReadAll(source);
  EXPECT_EQ(r.lines, std::vector<std::string>{std::string(kMaxLineLength, '\0') + "<cut>"});
}

TEST(LineReaderTest, TextLargerThanTheBoundFails) {
  const std::string text = "Zone,1,Z,C,S,P,300\r\n" + std::string(3 << 20, '\0');
  StringSource source(text);
  const ReadResult r = ReadAll(source, 2 << 20);
  EXPECT_EQ(r.error, "larger than 2 MiB, the bound for one text (see --max-size)");
  // Up to the bound, and what follows a Ctrl-Z, is fine.
  const std::string fits = std::string(1 << 20, 'x') + "\x1A" + std::string(3 << 20, 'y');
  StringSource fitting(fits);
  EXPECT_EQ(ReadAll(fitting, 1 << 20).error, "");
}

}  // namespace
}  // namespace tarvelin::nlc
