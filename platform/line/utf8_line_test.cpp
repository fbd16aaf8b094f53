#include "platform/line/utf8_line.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/line_fake.h"

namespace tarvelin::platform {
namespace {

std::string CallerBytes(std::string_view door_bytes) {
  std::string out;
  for (char c : door_bytes) AppendCallerUtf8(static_cast<std::uint8_t>(c), &out);
  return out;
}

// Code points from the PC's character table, written out here by hand, so a wrong entry in
// the shared table fails.
TEST(Utf8LineTest, UpperHalfAsUtf8ControlBytesAsTheyAre) {
  struct Case {
    std::string door, caller;
  };
  const Case cases[] = {
      {"V\x84xj\x94", "V\xC3\xA4xj\xC3\xB6"},                                    // Växjö
      {"\x80\xE1", "\xC3\x87\xC3\x9F"},                                          // Ç ß
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},                  // ╔═╗
      {"\xB3\xFE\xFF", "\xE2\x94\x82\xE2\x96\xA0\xC2\xA0"},                      // │ ■ nbsp
      {"\x1b[0;1;37;40m\r\n\b \b\a\f\x7f", "\x1b[0;1;37;40m\r\n\b \b\a\f\x7f"},  // as they are
      {std::string("\x00\x01\x06\x0b\x1a", 5), std::string("\x00\x01\x06\x0b\x1a", 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(CallerBytes(c.door), c.caller);
}

TEST(Utf8LineTest, EveryUpperHalfByteIsItsOwnWellFormedCharacter) {
  std::set<std::string> seen;
  for (int ch = 128; ch < 256; ++ch) {
    std::string out;
    AppendCallerUtf8(static_cast<std::uint8_t>(ch), &out);
    ASSERT_GE(out.size(), 2u) << ch;
    ASSERT_LE(out.size(), 3u) << ch;
    const auto lead = static_cast<unsigned char>(out[0]);
    EXPECT_EQ(lead >> (out.size() == 2 ? 5 : 4), out.size() == 2 ? 0x6u : 0xEu) << ch;
    for (std::size_t i = 1; i < out.size(); ++i)
      EXPECT_EQ(static_cast<unsigned char>(out[i]) >> 6, 2u) << ch;
    EXPECT_TRUE(seen.insert(out).second) << ch << " shares its form with another byte";
  }
}

TEST(Utf8LineTest, CharsetSetting) {
  for (const char* yes : {"utf-8", "UTF-8", "Utf8"}) EXPECT_TRUE(CharsetIsUtf8(yes)) << yes;
  for (const char* no : {"", "cp437", "utf-16", "utf-8 ", "latin1"})
    EXPECT_FALSE(CharsetIsUtf8(no)) << no;
  EXPECT_FALSE(CharsetIsUtf8(nullptr));
  for (const char* yes : {"auto", "AUTO", "Auto"}) EXPECT_TRUE(CharsetIsAuto(yes)) << yes;
  for (const char* no : {"", "utf-8", "automatic"}) EXPECT_FALSE(CharsetIsAuto(no)) << no;
  EXPECT_FALSE(CharsetIsAuto(nullptr));
}

}  // namespace
}  // namespace tarvelin::platform
