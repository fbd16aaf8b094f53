#include "app/private_nodes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/dialogue_script.h"
#include "support/end_code.h"

namespace tarvelin::app {
namespace {

using testing::AppFixture;
using testing::CallerStream;
using testing::NumberedSystems;
using testing::Sent;

TEST(PrivateNodesTest, FileFormat) {
  struct Case {
    std::string contents;
    std::vector<std::string> entries;
  };
  std::string many;
  for (int i = 1; i <= 105; ++i) many += "1/" + std::to_string(i) + "\r\n";
  std::vector<std::string> first100;
  for (int i = 1; i <= 100; ++i) first100.push_back("1/" + std::to_string(i));
  const std::vector<Case> cases = {
      {"240/5\r\n", {"240/5"}},
      {"; hidden systems\n# another comment\n\n  240/5 \t\n\t-1/0\n", {"240/5", "-1/0"}},
      {"1:240/5\r\n240\r\n240/\r\n/5\r\n24a/5\r\n240/5/6\r\n--1/2\r\n3/4\r\n", {"3/4"}},
      {"240/5\r260/1\x1a"
       "999/9\r\n",
       {"240/5", "260/1"}},  // Ctrl-Z ends the data
      {many, first100},
      {"", {}},
  };
  for (const auto& c : cases) {
    AppFixture f;
    f.WriteFile("Private.Nod", c.contents);
    const PrivateNodes list = ReadPrivateNodes("Private.Nod");
    std::vector<std::string> got;
    for (const auto& e : list.entries) got.push_back(e.str());
    EXPECT_EQ(got, c.entries) << c.contents;
  }
}

// Something other than a file under the name is no list, as no file is: the session goes on
// with nothing hidden instead of ending (a directory was "access denied", a FIFO "not found").
TEST(PrivateNodesTest, ADirectoryOrAFifoCountsAsNoList) {
  for (const bool fifo : {false, true}) {
    AppFixture f;
    const std::string path = f.dir.Join("Private.Nod");
    if (fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else {
      f.dir.MakeDir("Private.Nod");
    }
    int code = 0;
    PrivateNodes list;
    code = testing::EndCodeOf([&] { list = ReadPrivateNodes("Private.Nod"); });
    EXPECT_EQ(code, -1) << (fifo ? "FIFO" : "directory");
    EXPECT_TRUE(list.entries.empty());
  }
}

TEST(PrivateNodesTest, HiddenSystemsStillCount) {
  AppFixture f;
  f.GoRemote();
  f.WriteFile("private.nod", "; not listed\n100/3\n100/30\n");
  const auto systems = NumberedSystems(20, "Hit");
  f.UseNodelist(systems);
  f.line.QueueInput("hit\ra");
  f.AnswerWhenAsked("Y");
  f.search().SearchSession();
  // 100/3 is hidden but counts: the page still breaks after the 19th match.
  EXPECT_EQ(f.line.sent(), Sent(false, [&](CallerStream& cs) {
              testing::SearchStart(cs, "HIT", "Name");
              testing::PageStart(cs);
              for (int i = 1; i <= 19; ++i)
                if (i != 3) testing::ResultLine(cs, systems[static_cast<std::size_t>(i - 1)]);
              testing::More(cs);
              testing::PageStart(cs);
              testing::ResultLine(cs, systems[19]);
            }));
}

TEST(PrivateNodesTest, OnlyMatchHiddenGivesHeaderWithoutNotFound) {
  AppFixture f;
  f.GoRemote();
  f.WriteFile("Private.Nod", "100/2\n");
  f.UseNodelist(NumberedSystems(3, "Hit"));
  f.line.QueueInput("100/2\rn");
  f.search().SearchSession();
  EXPECT_EQ(f.line.sent(), Sent(false, [](CallerStream& cs) {
              testing::SearchStart(cs, "100/2", "Node");
              testing::PageStart(cs);
            }));
}

}  // namespace
}  // namespace tarvelin::app
