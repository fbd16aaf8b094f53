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

TEST(HelpersTest, CaseConversions) {
  EXPECT_EQ(ProperCaseText("JEAN-PAUL O'NEIL").view(), "Jean-Paul O'neil");
  EXPECT_EQ(ProperCaseText("2400 BAUD,N,8,1").view(), "2400 Baud,n,8,1");
  EXPECT_EQ(ProperCaseText("").view(), "");
  EXPECT_EQ(ProperCaseText("-a b").view(), "-A B");
  EXPECT_EQ(UpperCaseText("ab1,\x82z").view(), "AB1,\x82Z");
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
  platform::LocalDateTime t;
  t.year = 1996;
  t.month = 12;
  t.day = 1;
  t.day_of_week = 0;
  t.hour = 14;
  t.minute = 3;
  t.second = 7;
  EXPECT_EQ(DateText(t).view(), "Sun, Dec 1, 1996");
  EXPECT_EQ(TimeText(t).view(), "14:03:07");
  t.year = 1994;
  t.month = 1;
  t.day = 5;
  t.day_of_week = 1;
  t.hour = 9;
  t.minute = 5;
  t.second = 0;
  EXPECT_EQ(DateText(t).view(), "Mon, Jan 5, 1994");
  EXPECT_EQ(TimeText(t).view(), "09:05:00");
}

TEST(HelpersTest, DecimalText) {
  char buf[24];
  EXPECT_EQ(DecimalText(0, buf), "0");
  EXPECT_EQ(DecimalText(-5, buf), "-5");
  EXPECT_EQ(DecimalText(32767, buf), "32767");
  EXPECT_EQ(DecimalText(-32768, buf), "-32768");
}

TEST(HelpersTest, FlagBitTextPutsFlagOneFirst) {
  EXPECT_EQ(FlagBitText(1).view(), "X-------");
  EXPECT_EQ(FlagBitText(128).view(), "-------X");
  EXPECT_EQ(FlagBitText(255).view(), "XXXXXXXX");
  EXPECT_EQ(FlagBitText(0).view(), "--------");
}

}  // namespace
}  // namespace tarvelin::doorkit
