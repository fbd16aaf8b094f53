#include <gtest/gtest.h>

#include "platform/console/terminal_console.h"
#include "support/console_expect.h"
#include "support/console_pty.h"
#include "support/kit_fixture.h"
#include "support/temp_dir.h"

namespace tarvelin::doorkit {
namespace {

using platform::testing::ExpectedAttributes;
using platform::testing::ExpectedText;
using platform::testing::Fields;

struct StatusCase {
  const char* name;
  std::string full_name, location, baud;
  bool local, graphics;
  std::int16_t security, minutes;
  std::string row24, row25;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

const StatusCase kStatusCases[] = {
    {"LocalCaller", "JOHN SMITH", "DALLAS, TX", "", true, false, 100, 45,
     " John Smith From Dallas, Tx on in Local Mode",
     Fields({{2, "Security: 100"}, {20, "Time: 45 Mins"}, {38, "[Line 1]"}})},
    {"RemoteWithGraphics", "JOHN SMITH", "DALLAS, TX", "2400 BAUD,N,8,1", false, true, 100, 45,
     " John Smith From Dallas, Tx on at 2400 Baud,n,8,1",
     Fields({{2, "Security: 100"}, {20, "Time: 45 Mins"}, {38, "[Line 1]"}, {49, "[Graphics]"}})},
    {"NegativeNumbers", "JOHN SMITH", "", "", true, false, -32768, -5,
     " John Smith From  on in Local Mode",
     Fields({{2, "Security: -3276"}, {20, "Time: -5 Mins"}, {38, "[Line 1]"}})},
    {"LongTextRunsIntoRow25", "A", "B" + std::string(99, 'b'), "", true, false, 100, 45,
     " A From B" + std::string(71, 'b'),
     "bSecurity: 100bbbbbTime: 45 Minsin Lo[Line 1]" + std::string(35, ' ')},
    {"TextPastTheLastCellIsDropped", "A", std::string(255, 'b'), "", true, false, 100, 45,
     " A From B" + std::string(71, 'b'),
     "bSecurity: 100bbbbbTime: 45 Minsbbbbb[Line 1]bbb          " + std::string(22, 'b')},
};

class StatusLineTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLineTest, BottomRows) {
  const StatusCase& c = GetParam();
  testing::KitFixture f;
  auto& s = f.session();
  s.UserFullName = c.full_name;
  s.UserLocation = c.location;
  s.BaudLine = c.baud;
  s.LocalMode = c.local;
  s.GraphicsMode = c.graphics;
  s.SecurityLevel = c.security;
  s.MinutesLeft = c.minutes;
  f.console.RebindStandardOutput();
  f.console.WriteStandardOutput("Result line\r\nnext");
  f.console.screen().dirty = false;
  f.kit.DrawStatusLine();
  EXPECT_EQ(f.console.screen().DumpText(),
            ExpectedText({{1, "Result line"}, {2, "next"}, {24, c.row24}, {25, c.row25}}));
  EXPECT_EQ(f.console.screen().DumpAttributes(),
            ExpectedAttributes(0x07, {{24, 1, 80, 0x70}, {25, 1, 80, 0x70}}));
  EXPECT_EQ(f.console.WhereX(), 5);
  EXPECT_EQ(f.console.WhereY(), 2);
  EXPECT_TRUE(f.console.screen().dirty);
  EXPECT_EQ(f.line.sent(), "");  // the caller never sees it
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusLineTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The double frame of the window with the title in its top line.
std::string Top() {
  return "\xC9\xCD\xCD\xCD\xB9 Quelta SE \xCC" + std::string(61, '\xCD') + "\xBB ";
}
std::string Side(std::string inside) {
  inside.resize(77, ' ');
  return "\xBA" + inside + "\xBA ";
}
std::string Inside(const std::vector<std::pair<int, std::string>>& fields) {
  return Fields(fields).substr(1, 77);
}

struct WindowCase {
  const char* name;
  std::string location, baud, exit_path;
  bool converted, buffered, local;
  std::map<int, std::string> rows;
};

std::map<int, std::string> WindowRows(const std::vector<std::string>& left_values,
                                      const std::vector<std::string>& right_values) {
  const char* left[9] = {"User:",    "Location:", "Baud:",    "Security:", "Time:",
                         "A-Flags:", "B-Flags:",  "C-Flags:", "D-Flags:"};
  const char* right[9] = {"BBS Type:",  "Buffers:",    "Sysop Keys:", "User Keys:", "Local Mode:",
                          "Exit Path:", "Start Time:", "Start Date:", "Node:"};
  std::map<int, std::string> rows;
  rows[2] = Top();
  for (int r = 3; r <= 13; ++r) rows[r] = Side("");
  for (int i = 0; i < 9; ++i) {
    rows[4 + i] = Side(Inside({{3, left[i]},
                               {13, left_values[static_cast<std::size_t>(i)]},
                               {42, right[i]},
                               {54, right_values[static_cast<std::size_t>(i)]}}));
  }
  rows[14] = "\xC8" + std::string(77, '\xCD') + "\xBC ";
  return rows;
}

TEST(SysopWindowTest, ShowsTheSessionValuesThenClears) {
  struct Case {
    const char* name;
    std::string baud;
    bool converted, buffered, local;
    std::string baud_shown;
    std::vector<std::string> right;
  };
  const Case cases[] = {
      {"RemoteAccessRecord",
       "14400 BAUD",
       false,
       false,
       false,
       "14400",
       {"RemoteAccess", "OFF", "OFF", "OFF", "OFF", "C:\\QBBS\\", "14:07:33", "Wed, Jan 5, 1994",
        "1"}},
      {"ConvertedBufferedLocal",
       "LOCAL",
       true,
       true,
       true,
       "",
       {"QuickBBS", "ON", "OFF", "OFF", "ON", "C:\\QBBS\\", "14:07:33", "Wed, Jan 5, 1994", "1"}},
      {"LongFirstWord",
       "1234567890 BAUD",
       false,
       false,
       false,
       "123456",
       {"RemoteAccess", "OFF", "OFF", "OFF", "OFF", "C:\\QBBS\\", "14:07:33", "Wed, Jan 5, 1994",
        "1"}},
  };
  for (const Case& c : cases) {
    testing::KitFixture f;
    auto& s = f.session();
    s.UserFullName = "JOHN SMITH";
    s.UserLocation = "DALLAS, TX";
    s.BaudLine = c.baud;
    s.SecurityLevel = -32768;
    s.MinutesLeft = 45;
    s.FlagText = {Text<8>("X-------"), Text<8>("--------"), Text<8>("XXXXXXXX"),
                  Text<8>("-X-X-X-X")};
    s.ExitPath = "C:\\QBBS\\";
    s.ExitInfoConverted = c.converted;
    s.BufferedOutput = c.buffered;
    s.LocalMode = c.local;
    f.console.WriteStandardOutput("old text");
    std::string shown_text, shown_attrs;
    f.console.on_delay = [&](int) {
      shown_text = f.console.screen().DumpText();
      shown_attrs = f.console.screen().DumpAttributes();
    };
    f.kit.ShowSysopWindow();
    EXPECT_EQ(shown_text,
              ExpectedText(WindowRows({"JOHN SMITH", "DALLAS, TX", c.baud_shown, "-32768", "45",
                                       "X-------", "--------", "XXXXXXXX", "-X-X-X-X"},
                                      c.right)))
        << c.name;
    std::vector<platform::testing::AttrRun> runs;
    for (int r = 2; r <= 14; ++r) runs.push_back({r, 1, 79, 0x0F});
    runs.push_back({2, 6, 16, 0x0C});
    const int left_len[9] = {10, 10, static_cast<int>(c.baud_shown.size()), 6, 2, 8, 8, 8, 8};
    const char* right_labels[9] = {
        "BBS Type:",  "Buffers:",    "Sysop Keys:", "User Keys:", "Local Mode:",
        "Exit Path:", "Start Time:", "Start Date:", "Node:"};
    const char* left_labels[9] = {"User:",    "Location:", "Baud:",    "Security:", "Time:",
                                  "A-Flags:", "B-Flags:",  "C-Flags:", "D-Flags:"};
    for (int i = 0; i < 9; ++i) {
      const int r = 4 + i;
      runs.push_back({r, 3, 2 + static_cast<int>(std::strlen(left_labels[i])), 0x07});
      if (left_len[i] > 0) runs.push_back({r, 13, 12 + left_len[i], 0x07});
      runs.push_back({r, 42, 41 + static_cast<int>(std::strlen(right_labels[i])), 0x07});
      runs.push_back(
          {r, 54, 53 + static_cast<int>(c.right[static_cast<std::size_t>(i)].size()), 0x07});
    }
    EXPECT_EQ(shown_attrs, ExpectedAttributes(0x07, runs)) << c.name;
    EXPECT_EQ(f.console.delays, std::vector<int>{950}) << c.name;
    EXPECT_EQ(f.console.clears, 2) << c.name;
    EXPECT_EQ(f.console.screen().DumpText(), ExpectedText({})) << c.name;
    EXPECT_EQ(f.line.sent(), "");
  }
}

TEST(SysopWindowTest, ALongLocationRunsOnAndIsPartlyCovered) {
  testing::KitFixture f;
  auto& s = f.session();
  s.UserFullName = "JOHN SMITH";
  s.UserLocation = std::string(70, 'L');
  s.BaudLine = "2400 BAUD";
  s.FlagText = {Text<8>("--------"), Text<8>("--------"), Text<8>("--------"), Text<8>("--------")};
  std::string shown;
  f.console.on_delay = [&](int) { shown = f.console.screen().DumpText(); };
  f.kit.ShowSysopWindow();
  std::map<int, std::string> rows = WindowRows(
      {"JOHN SMITH", "", "2400", "0", "0", "--------", "--------", "--------", "--------"},
      {"RemoteAccess", "OFF", "OFF", "OFF", "ON", "", "14:07:33", "Wed, Jan 5, 1994", "1"});
  // Row 5: the location from column 13 to 80 over the frame, on into row 6 columns 1-2; the
  // right label and value drawn after it cover their places.
  rows[5] = "\xBA Location: " + std::string(68, 'L');
  rows[5].replace(41, 8, "Buffers:");
  rows[5].replace(53, 3, "OFF");
  rows[6] = "LL" + rows[6].substr(2);
  EXPECT_EQ(shown, ExpectedText(rows));
}

// A headless console shows nobody the window: it is drawn and cleared without the pause.
TEST(SysopWindowTest, NoPauseWhereNoScreenIsShown) {
  for (bool shown : {true, false}) {
    testing::KitFixture f;
    f.console.shown = shown;
    f.session().UserFullName = "JOHN SMITH";
    f.kit.ShowSysopWindow();
    EXPECT_EQ(f.console.delays, shown ? std::vector<int>{950} : std::vector<int>{}) << shown;
    EXPECT_EQ(f.console.clears, 2) << shown;
    EXPECT_EQ(f.console.screen().DumpText(), ExpectedText({})) << shown;
  }
}

// A console that keeps no screen (headless, a byte stream) gets neither display drawn: no
// cell changes, no clear, no pause, and the caller never sees anything of it.
TEST(SysopWindowTest, NothingDrawnOnAConsoleThatKeepsNoScreen) {
  testing::KitFixture f;
  f.console.shown = false;
  f.console.keeps_screen = false;
  f.session().UserFullName = "JOHN SMITH";
  f.console.RebindStandardOutput();
  f.console.WriteStandardOutput("Result line");
  f.kit.ShowSysopWindow();
  f.kit.DrawStatusLine();
  EXPECT_EQ(f.console.screen().DumpText(), ExpectedText({{1, "Result line"}}));
  EXPECT_EQ(f.console.clears, 0);
  EXPECT_TRUE(f.console.delays.empty());
  EXPECT_EQ(f.line.sent(), "");
}

// The window as the session start shows it: every value taken from the drop files.
TEST(SysopWindowTest, TheSessionStartShowsWhatTheDropFilesSay) {
  testing::TempDir dir;
  dir.EnterAsCurrent();
  dir.MakeDir("NODE1");
  dir.Write("NODE1/DORINFO1.DEF",
            "My BBS\r\nSysop\r\nName\r\nCOM2\r\n9600 BAUD,N,8,1\r\n0\r\nJOHN\r\nDOE\r\n"
            "GENT\r\n1\r\n120\r\n45\r\n");
  std::string qb(644, '\0');
  qb[361] = '\x01';
  qb[362] = '\x80';
  qb[363] = '\xFF';
  qb[364] = '\x26';
  dir.Write("NODE1/EXITINFO.BBS", qb);
  testing::KitFixture f;
  f.kit.UseLine(&f.line);
  std::string shown;
  f.console.on_delay = [&](int) { shown = f.console.screen().DumpText(); };
  f.kit.StartDoorSession("NODE1", '1');
  EXPECT_EQ(shown, ExpectedText(WindowRows({"JOHN DOE", "GENT", "9600", "120", "45", "X-------",
                                            "-------X", "XXXXXXXX", "-XX--X--"},
                                           {"QuickBBS", "OFF", "OFF", "OFF", "OFF", "NODE1\\",
                                            "14:07:33", "Wed, Jan 5, 1994", "1"})));
  EXPECT_EQ(f.console.screen().DumpText(), ExpectedText({}));
  EXPECT_EQ(f.line.sent(), "");
}

TEST(StatusLineOnTheTerminalTest, BottomRowsOnTheSysopsTerminal) {
  platform::testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  auto console = platform::TerminalConsole::Open(pty.slave(), pty.slave());
  ASSERT_NE(console, nullptr);
  platform::FakeClock clock;
  platform::FakeWaiter waiter(&clock);
  KitServices services;
  services.console = console.get();
  services.clock = &clock;
  services.waiter = &waiter;
  DoorKit kit(std::move(services));
  kit.DoorKitStart();
  kit.session().UserFullName = "JOHN SMITH";
  kit.session().UserLocation = "DALLAS, TX";
  kit.session().SecurityLevel = 100;
  kit.session().MinutesLeft = 45;
  console->RebindStandardOutput();
  kit.WriteCrLf(0, 14, 0, "Hello");
  kit.DrawStatusLine();
  console->Refresh();
  platform::testing::TerminalModel term;
  term.Feed(pty.Output());
  EXPECT_EQ(term.Row(1), "Hello" + std::string(75, ' '));
  EXPECT_EQ(term.Row(24), Fields({{2, "John Smith From Dallas, Tx on in Local Mode"}}));
  EXPECT_EQ(term.Row(25), Fields({{2, "Security: 100"}, {20, "Time: 45 Mins"}, {38, "[Line 1]"}}));
  EXPECT_EQ(term.column(), 1);
  EXPECT_EQ(term.row(), 2);
  console->Restore();
}

}  // namespace
}  // namespace tarvelin::doorkit
