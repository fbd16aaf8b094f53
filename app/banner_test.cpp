#include "app/banner.h"

#include <gtest/gtest.h>

#include <string>

#include "support/app_fixture.h"

namespace tarvelin::app {
namespace {

const std::string kCyan = "\x1b[0;0;36;40m";       // 3
const std::string kPink = "\x1b[0;1;35;40m";       // 13
const std::string kLightCyan = "\x1b[0;1;36;40m";  // 11
const std::string kWhite = "\x1b[0;1;37;40m";      // 15

const std::string kInstructions =
    "Tarvelin is very simple to use. You just have to enter a search string and\r\n"
    "Tarvelin will show you a list of all BBSs that have the name, phone number\r\n"
    "Net/Node number, city or baud  rate corresponding to the  string you  have\r\n"
    "entered.\r\n";

TEST(BannerTest, BannerWithAndWithoutSysopName) {
  {
    testing::AppFixture f;
    f.GoRemote(/*graphics=*/true);
    ShowBanner(f.kit, "Ann Sysop");
    EXPECT_EQ(f.line.sent(), "\x1b[2J\x1b[H" + kPink + "Tarvelin v1.41\r\n\r\n" + kLightCyan +
                                 "Sysop : " + kWhite + "Ann Sysop\r\n\r\n");
  }
  {
    testing::AppFixture f;
    f.GoRemote();
    ShowBanner(f.kit, f.app.config().SysopName);
    EXPECT_EQ(f.line.sent(), "\fTarvelin v1.41\r\n\r\nSysop : \r\n\r\n");
  }
}

TEST(BannerTest, InstructionsBuiltInOrFromInstructTxt) {
  {
    testing::AppFixture f;
    f.GoRemote(/*graphics=*/true);
    ShowInstructions(f.kit);
    std::string expected = kCyan;
    expected += kInstructions;
    EXPECT_EQ(f.line.sent(), expected);
  }
  {
    testing::AppFixture f;
    f.GoRemote(/*graphics=*/true);
    f.WriteExitInfo({});
    f.WriteFile("INSTRUCT.TXT", "Just type.\r\n");
    ShowInstructions(f.kit);
    EXPECT_EQ(f.line.sent(), kCyan + "Just type.\r\n");  // no clear, no pause
  }
}

}  // namespace
}  // namespace tarvelin::app
