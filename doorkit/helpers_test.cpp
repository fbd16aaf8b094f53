#include "doorkit/helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "doorkit/kit.h"
#include "support/temp_dir.h"

namespace tarvelin::doorkit {
namespace {

TEST(TextTest, StoringCutsToTheCapacityAndComparesExactly) {
  Text<5> t("abcdefg");
  EXPECT_EQ(t.view(), "abcde");
  t.Append("xyz");
  EXPECT_EQ(t.view(), "abcde");
  Text<5> u("abc");
  u.Append("defg");
  EXPECT_EQ(u.view(), "abcde");
  EXPECT_FALSE(Text<5>("ab") == "ab ");
}

// Only a-z and A-Z have a case; a word starts after a space or "-" only.
TEST(HelpersTest, CaseConversions) {
  struct Case {
    std::string_view text, proper, upper;
  };
  const Case cases[] = {
      {"JEAN-PAUL O'NEIL", "Jean-Paul O'neil", "JEAN-PAUL O'NEIL"},
      {"2400 BAUD,N,8,1", "2400 Baud,n,8,1", "2400 BAUD,N,8,1"},
      {"", "", ""},
      {"-a b", "-A B", "-A B"},
      {"ab1,\x82z", "Ab1,\x82z", "AB1,\x82Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProperCaseText(c.text).view(), c.proper) << c.text;
    EXPECT_EQ(UpperCaseText(c.text).view(), c.upper) << c.text;
  }
}

// The separator the text already uses: "/" for a POSIX path, the backslash when it has none;
// a text that ends with either separator is kept as it is.
TEST(HelpersTest, AddBackslash) {
  struct Case {
    std::string_view text, result;
  };
  const Case cases[] = {
      {"C:\\BBS", "C:\\BBS\\"},
      {"C:\\BBS\\", "C:\\BBS\\"},
      {"BBS", "BBS\\"},
      {"", "\\"},
      {"/srv/bbs", "/srv/bbs/"},
      {"/srv/bbs/", "/srv/bbs/"},
      {"node1/text", "node1/text/"},
      {"C:\\BBS/", "C:\\BBS/"},
      {"/srv/bbs\\", "/srv/bbs\\"},
      {"/srv\\bbs", "/srv\\bbs/"},
  };
  for (const Case& c : cases) EXPECT_EQ(AddBackslash(c.text).view(), c.result) << c.text;
}

TEST(HelpersTest, FileExistsLooksAtTheFirst79Characters) {
  testing::TempDir dir;
  dir.EnterAsCurrent();
  const std::string name79(79, 'n');
  dir.Write(name79, "x");
  dir.MakeDir("SUB");
  EXPECT_TRUE(FileExists(name79));
  EXPECT_TRUE(FileExists(name79 + ".TXT"));  // cut to the name that exists
  EXPECT_FALSE(FileExists(std::string(78, 'n')));
  EXPECT_TRUE(FileExists("sub"));  // a directory is an entry too
  EXPECT_TRUE(FileExists("n*"));
  EXPECT_FALSE(FileExists("x*"));
}

TEST(HelpersTest, DateAndTimeTexts) {
  struct Case {
    platform::LocalDateTime t;
    std::string_view date, time;
  };
  const Case cases[] = {
      {{.year = 1996,
        .month = 12,
        .day = 1,
        .day_of_week = 0,
        .hour = 14,
        .minute = 3,
        .second = 7},
       "Sun, Dec 1, 1996",
       "14:03:07"},
      {{.year = 1994, .month = 1, .day = 5, .day_of_week = 1, .hour = 9, .minute = 5, .second = 0},
       "Mon, Jan 5, 1994",
       "09:05:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateText(c.t).view(), c.date);
    EXPECT_EQ(TimeText(c.t).view(), c.time);
  }
}

TEST(HelpersTest, DecimalText) {
  const std::pair<long, std::string_view> cases[] = {
      {0, "0"}, {-5, "-5"}, {32767, "32767"}, {-32768, "-32768"}};
  for (const auto& [value, text] : cases) {
    char buf[24];
    EXPECT_EQ(DecimalText(value, buf), text);
  }
}

TEST(HelpersTest, FlagBitTextPutsFlagOneFirst) {
  const std::pair<std::uint8_t, std::string_view> cases[] = {
      {1, "X-------"}, {128, "-------X"}, {255, "XXXXXXXX"}, {0, "--------"}, {0x26, "-XX--X--"}};
  for (const auto& [flags, text] : cases) EXPECT_EQ(FlagBitText(flags).view(), text) << int(flags);
}

}  // namespace
}  // namespace tarvelin::doorkit
