#include "app/banner.h"

#include <gtest/gtest.h>

#include <string>

#include "support/app_fixture.h"
#include "support/dialogue_script.h"

namespace tarvelin::app {
namespace {

using testing::CallerStream;
using testing::Sent;

const std::string kCyan = "\x1b[0;0;36;40m";  // 3

TEST(BannerTest, BannerWithAndWithoutSysopName) {
  {
    testing::AppFixture f;
    f.GoRemote(/*graphics=*/true);
    ShowBanner(f.kit, "Ann Sysop");
    EXPECT_EQ(f.line.sent(),
              Sent(true, [](CallerStream& cs) { testing::Banner(cs, "Ann Sysop"); }));
  }
  {
    testing::AppFixture f;
    f.GoRemote();
    ShowBanner(f.kit, f.app.config().SysopName);
    EXPECT_EQ(f.line.sent(), Sent(false, [](CallerStream& cs) { testing::Banner(cs, ""); }));
  }
}

TEST(BannerTest, InstructionsBuiltInOrFromInstructTxt) {
  {
    testing::AppFixture f;
    f.GoRemote(/*graphics=*/true);
    ShowInstructions(f.kit);
    EXPECT_EQ(f.line.sent(), Sent(true, testing::BuiltInInstructions));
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
