#include "app/search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/console_writer.h"
#include "platform/console/screen.h"
#include "support/app_fixture.h"
#include "support/dialogue_script.h"

namespace tarvelin::app {
namespace {

using testing::AppFixture;
using testing::CallerStream;
using testing::NumberedSystems;
using testing::Sent;

// Colour sequences a caller with graphics receives (background 0 unless named), written out
// here to check the result line byte for byte apart from the dialogue oracle.
const std::string kLightRed = "\x1b[0;1;31;40m";    // 12
const std::string kYellow = "\x1b[0;1;33;40m";      // 14
const std::string kPink = "\x1b[0;1;35;40m";        // 13
const std::string kBlack = "\x1b[0;0;30;40m";       // 0
const std::string kLightGreen = "\x1b[0;1;32;40m";  // 10
const std::string kWhite = "\x1b[0;1;37;40m";       // 15
const std::string kLightCyan = "\x1b[0;1;36;40m";   // 11
const std::string kCyan = "\x1b[0;0;36;40m";        // 3

std::string Spaces(std::size_t n) {
  return std::string(n, ' ');
}

// ---- The result line ----

struct ResultLineCase {
  NodelistEntry entry;
  std::string plain;  // the line a caller without graphics receives
  std::string ansi;   // the same with graphics
};

TEST(ResultLineTest, ColumnsOfTheLine) {
  const std::string name20 = "ABCDEFGHIJKLMNOPQRST";
  const std::string city40 = "0123456789012345678901234567890123456789";
  const std::vector<ResultLineCase> cases = {
      {{.net = 240,
        .node = 5,
        .name = "Alpha",
        .city = "Dallas",
        .phone = "1-214-555",
        .baud = 300,
        .cost = 0},
       "240/5" + Spaces(5) + "Alpha" + Spaces(17) + "Dallas" + Spaces(15) + "  " + "0   " + " " +
           "300" + " " + "1-214-555\r\n",
       kLightRed + "240/5" + Spaces(5) + kYellow + "Alpha" + Spaces(17) + kPink + "Dallas" +
           Spaces(15) + kBlack + "  " + kLightGreen + "0   " + kBlack + " " + kWhite + "300" +
           kBlack + " " + kLightCyan + "1-214-555\r\n"},
      {{.net = 12345,
        .node = 12345,
        .name = name20,
        .city = city40,
        .phone = "",
        .baud = 14400,
        .cost = -1},
       "12345/12345 " + name20 + " " + city40.substr(0, 21) + "  " + "-1  " + " " + "14400" + " " +
           "\r\n",
       kLightRed + "12345/12345 " + kYellow + name20 + " " + kPink + city40.substr(0, 21) + kBlack +
           "  " + kLightGreen + "-1  " + kBlack + " " + kWhite + "14400" + kBlack + " " +
           kLightCyan + "\r\n"},
      // An address of 10 characters keeps a space before the name, the column it takes comes
      // out of the name's; one of 9 is padded to 10. An address of 11 takes two columns from
      // the name's, and a name of 20 keeps one space before the city (above).
      {{.net = 5020,
        .node = 11200,
        .name = "Hoth BBS",
        .city = "Moscow",
        .phone = "x",
        .baud = 9600},
       "5020/11200 Hoth BBS" + Spaces(13) + "Moscow" + Spaces(15) + "  0    9600 x\r\n",
       kLightRed + "5020/11200 " + kYellow + "Hoth BBS" + Spaces(13) + kPink + "Moscow" +
           Spaces(15) + kBlack + "  " + kLightGreen + "0   " + kBlack + " " + kWhite + "9600" +
           kBlack + " " + kLightCyan + "x\r\n"},
      {{.net = 5020,
        .node = 1042,
        .name = "Hoth BBS",
        .city = "Moscow",
        .phone = "x",
        .baud = 9600},
       "5020/1042 Hoth BBS" + Spaces(14) + "Moscow" + Spaces(15) + "  0    9600 x\r\n",
       kLightRed + "5020/1042 " + kYellow + "Hoth BBS" + Spaces(14) + kPink + "Moscow" +
           Spaces(15) + kBlack + "  " + kLightGreen + "0   " + kBlack + " " + kWhite + "9600" +
           kBlack + " " + kLightCyan + "x\r\n"},
      // A 10-character address leaves the phone the columns a shorter one leaves: 79 in all.
      {{.net = 5020,
        .node = 11200,
        .name = "Sith Lords BBS",
        .city = "St. Petersburg",
        .phone = "7-495-5550142",
        .baud = 33600},
       "5020/11200 Sith Lords BBS" + Spaces(7) + "St. Petersburg" + Spaces(7) +
           "  0    33600 7-495-5550142\r\n",
       kLightRed + "5020/11200 " + kYellow + "Sith Lords BBS" + Spaces(7) + kPink +
           "St. Petersburg" + Spaces(7) + kBlack + "  " + kLightGreen + "0   " + kBlack + " " +
           kWhite + "33600" + kBlack + " " + kLightCyan + "7-495-5550142\r\n"},
      // 79 columns: one row, as ever.
      {{.net = 2, .node = 1, .name = "N", .city = "C", .phone = "bbs.example.de", .baud = 9600},
       "2/1" + Spaces(7) + "N" + Spaces(21) + "C" + Spaces(20) + "  0    9600 bbs.example.de\r\n",
       kLightRed + "2/1" + Spaces(7) + kYellow + "N" + Spaces(21) + kPink + "C" + Spaces(20) +
           kBlack + "  " + kLightGreen + "0   " + kBlack + " " + kWhite + "9600" + kBlack + " " +
           kLightCyan + "bbs.example.de\r\n"},
      // 80 columns: the line ends after the baud, the phone ends in column 79 on the next row.
      {{.net = 2, .node = 1, .name = "N", .city = "C", .phone = "bbs.example.com", .baud = 9600},
       "2/1" + Spaces(7) + "N" + Spaces(21) + "C" + Spaces(20) + "  0    9600\r\n" + Spaces(64) +
           "bbs.example.com\r\n",
       kLightRed + "2/1" + Spaces(7) + kYellow + "N" + Spaces(21) + kPink + "C" + Spaces(20) +
           kBlack + "  " + kLightGreen + "0   " + kBlack + " " + kWhite + "9600\r\n" + kLightCyan +
           Spaces(64) + "bbs.example.com\r\n"},
      // The longest phone field, after the widest columns.
      {{.net = -32768,
        .node = -32768,
        .name = name20,
        .city = city40,
        .phone = std::string(51, 'p'),
        .baud = 65535,
        .cost = -32768},
       "-32768/-32768 " + name20 + " " + city40.substr(0, 21) + "  -32768 65535\r\n" + Spaces(28) +
           std::string(51, 'p') + "\r\n",
       kLightRed + "-32768/-32768 " + kYellow + name20 + " " + kPink + city40.substr(0, 21) +
           kBlack + "  " + kLightGreen + "-32768" + kBlack + " " + kWhite + "65535\r\n" +
           kLightCyan + Spaces(28) + std::string(51, 'p') + "\r\n"},
      // Control bytes of a record's texts are shown as "?": none reaches the terminal.
      {{.net = 1,
        .node = 1,
        .name = "A\x1b[6nB\x7f",
        .city = std::string("\r\n\0\x1f\x80", 5),
        .phone = "1\a2\x08",
        .baud = 300},
       "1/1" + Spaces(7) + "A?[6nB?" + Spaces(15) + "????\x80" + Spaces(16) + "  0    300 1?2?\r\n",
       kLightRed + "1/1" + Spaces(7) + kYellow + "A?[6nB?" + Spaces(15) + kPink + "????\x80" +
           Spaces(16) + kBlack + "  " + kLightGreen + "0   " + kBlack + " " + kWhite + "300" +
           kBlack + " " + kLightCyan + "1?2?\r\n"},
      // Past the first eight bytes too, where the texts are looked at eight at a time; bytes
      // from 128 up and the ones around the control range stay as they are.
      {{.net = 1,
        .node = 1,
        .name = "ABCDEFGH\x1fIJ",
        .city = "0123456789\x7f"
                "abcdefXY",
        .phone = "1234567~\x80\xff 9",
        .baud = 300},
       "1/1" + Spaces(7) + "ABCDEFGH?IJ" + Spaces(11) + "0123456789?abcdefXY" + Spaces(2) +
           "  0    300 1234567~\x80\xff 9\r\n",
       kLightRed + "1/1" + Spaces(7) + kYellow + "ABCDEFGH?IJ" + Spaces(11) + kPink +
           "0123456789?abcdefXY" + Spaces(2) + kBlack + "  " + kLightGreen + "0   " + kBlack + " " +
           kWhite + "300" + kBlack + " " + kLightCyan + "1234567~\x80\xff 9\r\n"},
      {{.net = -1,
        .node = 0,
        .name = "",
        .city = "",
        .phone = "+49 30 1234",
        .baud = 2400,
        .cost = 12345},
       "-1/0" + Spaces(6) + Spaces(22) + Spaces(21) + "  " + "12345" + " " + "2400" + " " +
           "+49 30 1234\r\n",
       kLightRed + "-1/0" + Spaces(6) + kYellow + Spaces(22) + kPink + Spaces(21) + kBlack + "  " +
           kLightGreen + "12345" + kBlack + " " + kWhite + "2400" + kBlack + " " + kLightCyan +
           "+49 30 1234\r\n"},
  };
  // The first line of a session starts the page: the screen cleared, the column header on
  // blue and an empty line; the second follows at once.
  const std::string plain_page = Sent(false, testing::PageStart);
  const std::string ansi_page = Sent(true, testing::PageStart);
  for (bool graphics : {false, true}) {
    for (const auto& c : cases) {
      AppFixture f;
      f.GoRemote(graphics);
      f.UseNodelist({c.entry});
      NumberTexts texts;
      texts.net = std::to_string(c.entry.net);
      texts.node = std::to_string(c.entry.node);
      texts.baud = std::to_string(c.entry.baud);
      const NodelistRecord record = nodelist::MakeNodelistRecord(c.entry);
      f.search().WriteResultLine(record, texts);
      f.search().WriteResultLine(record, texts);
      const std::string line = graphics ? c.ansi : c.plain;
      EXPECT_EQ(f.line.sent(), (graphics ? ansi_page : plain_page) + line + line)
          << c.entry.net << "/" << c.entry.node;
    }
  }
}

// ---- Whole search sessions ----

// What the caller receives from the start of a session up to the scan, without graphics.
std::string Prologue(const std::string& typed, const std::string& field_echo) {
  return Sent(false, [&](CallerStream& cs) { testing::SearchStart(cs, typed, field_echo); });
}

const std::string kPageStart = Sent(false, testing::PageStart);
const std::string kMore = Sent(false, testing::More);
const std::string kNotFound = Sent(false, testing::NotFound);
const std::string kContinue = Sent(false, testing::ContinuePrompt);

// A plain result line.
std::string Row(const NodelistEntry& e) {
  return Sent(false, [&](CallerStream& cs) { testing::ResultLine(cs, e); });
}

std::string NumberedRow(int i, const std::string& name) {
  return Row(NumberedSystems(i, name).back());
}

// Systems of a zone 2 list compiled with internet addresses: most of their phone fields are
// host names too long for the line.
std::vector<NodelistEntry> InternetSystems() {
  struct S {
    std::int16_t net, node;
    const char *name, *city;
    std::uint16_t baud;
    const char* phone;
  };
  const S systems[] = {
      {5020, 1042, "Hoth BBS", "Moscow", 33600, "7-495-5550142"},
      {2448, 44, "Tiberian Sun", "Mainz", 9600, "49-6131-555044"},
      {5020, 11200, "Sith Lords BBS", "St. Petersburg", 33600, "SITHLORDS.BBS.EXAMPLE.RU"},
      {240, 2188, "Fido Bremen", "Bremen", 33600, "FIDO.BREMEN.EXAMPLE.DE:24555"},
      {292, 854, "Nightline", "Antwerpen", 300, "NIGHTLINE.EXAMPLE.BE"},
      {280, 5555, "Dutch Delight", "Amsterdam", 33600, "BBS.DUTCH-DELIGHT.EXAMPLE.NL"},
      {221, 1, "Nordic BBS", "Oslo", 33600, "NORDIC.EXAMPLE.NO"},
      {250, 1, "Tower of London", "London", 33600, "TOWER.LONDON.EXAMPLE.CO.UK"},
      {335, 364, "Roma Sotterranea", "Roma", 33600, "BBS.ROMA-SOTTERRANEA.EXAMPLE.IT"},
      {423, 81, "Prague Castle", "Praha", 33600, "HRAD.EXAMPLE.CZ:24556"},
      {5053, 58, "Baikal Station", "Irkutsk", 33600, "BAIKAL.EXAMPLE.RU"},
      {5054, 1, "Volga Point", "Samara", 33600, "VOLGA.EXAMPLE.RU"},
      {2426, 1200, "Hanseatic", "Hamburg", 9600, "40-555-1200"},
      {2454, 300, "Rhine Valley BBS", "Bonn", 33600, "RHEIN.EXAMPLE.DE"},
      {2457, 70, "Mosel", "Trier", 33600, "MOSEL.EXAMPLE.DE"},
  };
  std::vector<NodelistEntry> out;
  for (const S& x : systems)
    out.push_back({.zone = 2,
                   .net = x.net,
                   .node = x.node,
                   .name = x.name,
                   .city = x.city,
                   .phone = x.phone,
                   .baud = x.baud,
                   .cost = 0});
  return out;
}

// The caller's 80x25 screen when "More" is first asked: the header is still on the top row, no
// row reaches column 80, and every address is whole. Eleven results fill 20 rows; a twelfth of
// two rows would leave no row for the question, so the page ends there. With the continue
// prompt after every line the screen is the same: each prompt is wiped where it stood.
TEST(ResultPageTest, LongAddressesKeepTheHeaderOnThe25RowScreen) {
  const std::string kScreen =
      "  Node         BBS Name              City             Cost  Baud     Phone      \n"
      "                                                                                \n"
      "5020/1042 Hoth BBS              Moscow                 0    33600 7-495-5550142 \n"
      "2448/44   Tiberian Sun          Mainz                  0    9600 49-6131-555044 \n"
      "5020/11200 Sith Lords BBS       St. Petersburg         0    33600               \n"
      "                                                       SITHLORDS.BBS.EXAMPLE.RU \n"
      "240/2188  Fido Bremen           Bremen                 0    33600               \n"
      "                                                   FIDO.BREMEN.EXAMPLE.DE:24555 \n"
      "292/854   Nightline             Antwerpen              0    300                 \n"
      "                                                           NIGHTLINE.EXAMPLE.BE \n"
      "280/5555  Dutch Delight         Amsterdam              0    33600               \n"
      "                                                   BBS.DUTCH-DELIGHT.EXAMPLE.NL \n"
      "221/1     Nordic BBS            Oslo                   0    33600               \n"
      "                                                              NORDIC.EXAMPLE.NO \n"
      "250/1     Tower of London       London                 0    33600               \n"
      "                                                     TOWER.LONDON.EXAMPLE.CO.UK \n"
      "335/364   Roma Sotterranea      Roma                   0    33600               \n"
      "                                                BBS.ROMA-SOTTERRANEA.EXAMPLE.IT \n"
      "423/81    Prague Castle         Praha                  0    33600               \n"
      "                                                          HRAD.EXAMPLE.CZ:24556 \n"
      "5053/58   Baikal Station        Irkutsk                0    33600               \n"
      "                                                              BAIKAL.EXAMPLE.RU \n"
      "More [Y/n]                                                                      \n"
      "                                                                                \n"
      "                                                                                \n";
  const auto systems = InternetSystems();
  for (bool continue_prompt : {false, true}) {
    SCOPED_TRACE(continue_prompt ? "with the continue prompt" : "without");
    AppFixture f;
    f.GoRemote(/*graphics=*/true);
    if (continue_prompt) f.app.config().ContinuePrompt = 'Y';
    f.UseNodelist(systems);
    f.line.QueueInput("/\rn");
    std::string screen_at_more;
    int mores = 0;
    f.waiter.on_wait = [&](int) {
      if (f.line.sent().ends_with("More [Y/n]")) {
        ++mores;
        if (screen_at_more.empty()) {
          platform::Screen screen;
          screen.Clear(0x07);
          platform::ConsoleWriter writer;
          writer.Write(screen, f.line.sent(), /*ansi=*/true);
          screen_at_more = screen.DumpText();
        }
        f.line.QueueInput("Y");
      } else if (continue_prompt && f.line.sent().ends_with("Continue Search [Y/n]")) {
        f.line.QueueInput("y");
      } else {
        throw std::runtime_error("waiting for an answer that never comes");
      }
    };
    f.search().SearchSession();
    EXPECT_EQ(screen_at_more, kScreen);
    EXPECT_EQ(mores, 1);
    // The whole stream: the first page of eleven, the question, the second page of four.
    std::string expected = Sent(true, [&](CallerStream& cs) {
      testing::SearchStart(cs, "/", "Node");
      testing::PageStart(cs);
      for (std::size_t i = 0; i < systems.size(); ++i) {
        if (i == 11) {
          testing::More(cs);
          testing::PageStart(cs);
        }
        testing::ResultLine(cs, systems[i]);
        if (continue_prompt) testing::ContinuePrompt(cs);
      }
    });
    EXPECT_EQ(f.line.sent(), expected);
  }
}

// Nineteen results of one row fill a page as ever; one of two rows among them leaves room.
TEST(ResultPageTest, RowsAndResultsBothEndAPage) {
  struct Case {
    std::vector<int> two_row;  // results (from 1) whose phone needs a row of its own
    int first_page;            // results on the first page
  };
  const std::vector<Case> cases = {
      {{}, 19},       {{1}, 19},  // 20 rows after 19 results
      {{1, 2}, 18},               // 20 rows after 18: no room for a 19th of two rows
      {{17, 18}, 18},             // 20 rows after the 18th as well
      {{18, 19}, 19},             // 19 rows after 18, the 19th of two rows makes 21
      {{19}, 19},
  };
  for (const Case& c : cases) {
    AppFixture f;
    f.GoRemote();
    auto systems = NumberedSystems(25, "Hit");
    for (int i : c.two_row) systems[static_cast<std::size_t>(i - 1)].phone = std::string(20, 'x');
    f.UseNodelist(systems);
    f.line.QueueInput("hit\ra");
    f.AnswerWhenAsked("N");
    f.search().SearchSession();
    std::string expected = Prologue("HIT", "Name") + kPageStart;
    for (int i = 0; i < c.first_page; ++i) expected += Row(systems[static_cast<std::size_t>(i)]);
    EXPECT_EQ(f.line.sent(), expected + kMore) << c.first_page;
  }
}

TEST(SearchSessionTest, TwentyMatchesFillOnePageAndStartTheNext) {
  AppFixture f;
  f.GoRemote(/*graphics=*/true);
  const auto systems = NumberedSystems(20, "Hit");
  f.UseNodelist(systems);
  f.line.QueueInput("hit\ra");
  f.AnswerWhenAsked("Y");
  f.search().SearchSession();

  const std::string expected = Sent(true, [&](CallerStream& cs) {
    testing::SearchStart(cs, "HIT", "Name");
    testing::PageStart(cs);
    for (int i = 0; i < 19; ++i) testing::ResultLine(cs, systems[static_cast<std::size_t>(i)]);
    testing::More(cs);
    testing::PageStart(cs);
    testing::ResultLine(cs, systems[19]);
  });
  EXPECT_EQ(f.line.sent(), expected);
  EXPECT_FALSE(f.answers_left());
}

TEST(SearchSessionTest, NineteenMatchesAskOnceAndEndWithoutNotFound) {
  AppFixture f;
  f.GoRemote();
  auto entries = NumberedSystems(19, "Hit");
  entries.push_back({.net = 1, .node = 1, .name = "Other", .city = "", .phone = ""});
  f.UseNodelist(entries);
  f.line.QueueInput("HIT\rA");
  f.AnswerWhenAsked("y");
  f.search().SearchSession();
  std::string expected = Prologue("HIT", "Name") + kPageStart;
  for (int i = 1; i <= 19; ++i) expected += NumberedRow(i, "Hit");
  expected += kMore;
  EXPECT_EQ(f.line.sent(), expected);
}

TEST(SearchSessionTest, NoMatchWritesDotsAndTheBlinkingNotFound) {
  AppFixture f;
  f.GoRemote(/*graphics=*/true);
  f.UseNodelist(NumberedSystems(250, "Hit"));
  f.line.QueueInput("zzz\rc");
  f.search().SearchSession();
  EXPECT_EQ(f.line.sent(), Sent(true, [](CallerStream& cs) {
              testing::SearchStart(cs, "ZZZ", "City");
              testing::Dots(cs, 2);
              testing::NotFound(cs);
            }));
}

// Enter on an empty line (a host passes on the Enter of the menu choice that started the
// door) does nothing at all: no echo, no line end, no menu; the prompt waits for a text. So
// does Enter on a line erased to empty. Refused keys at the menu stay refused.
TEST(SearchSessionTest, EnterAloneDoesNothingAndThePromptWaits) {
  AppFixture f;
  f.GoRemote();
  f.UseNodelist(NumberedSystems(120, ""));
  f.line.QueueInput("\r\ra\b\rx\rxX1\rp");  // X, x, 1 and Enter are refused in the menu
  f.search().SearchSession();
  std::string prompt = Sent(false, [](CallerStream& cs) { testing::SearchPrompt(cs, ""); });
  prompt.resize(prompt.size() - 2);  // before the caller's text
  const std::string menu = Prologue("X", "Phone").substr(prompt.size() + 3);
  EXPECT_EQ(f.line.sent(), prompt + "A\b \bX\r\n" + menu + "." + kNotFound);
  EXPECT_EQ(f.search().SearchText(), "X");
}

TEST(SearchSessionTest, QuitAndHelpEndTheSession) {
  struct Case {
    std::string keys, sent, search_text;
  };
  const std::vector<Case> cases = {
      {"q\r", Sent(false, [](CallerStream& cs) { testing::SearchPrompt(cs, "Q"); }), "Q"},
      {"?\r",
       Sent(false,
            [](CallerStream& cs) {
              testing::SearchPrompt(cs, "?");
              cs.Clear();
              testing::BuiltInHelp(cs);
            }),
       "?"},
      {"x\rq", Sent(false, [](CallerStream& cs) { testing::SearchStart(cs, "X", "Quit"); }), "X"},
  };
  for (const auto& c : cases) {
    AppFixture f;
    f.GoRemote();
    f.UseNodelist(NumberedSystems(3, "Hit"));
    f.line.QueueInput(c.keys);
    f.search().SearchSession();
    EXPECT_EQ(f.line.sent(), c.sent) << c.keys;
    EXPECT_EQ(f.search().SearchText(), c.search_text);
  }
}

TEST(SearchSessionTest, HelpFileReplacesTheBuiltInHelp) {
  AppFixture f;
  f.GoRemote(/*graphics=*/true);
  f.UseNodelist({});
  f.WriteExitInfo({});
  f.WriteFile("Help.TXT", "Type TX\r\n");
  f.line.QueueInput("?\r");
  f.search().SearchSession();
  const std::string prompt_and_clear = Sent(true, [](CallerStream& cs) {
    testing::SearchPrompt(cs, "?");
    cs.Clear();
  });
  EXPECT_EQ(f.line.sent(), prompt_and_clear + kCyan + "Type TX\r\n");
}

// A key struck during the scan asks "More [Y/n]" after the record being handled; the key is
// thrown away, not taken as the answer.
TEST(SearchSessionTest, KeyStruckDuringTheScan) {
  struct Case {
    bool on_line;
    std::string answer, after;
  };
  const std::vector<Case> cases = {
      {false, "n", ""},
      {false, "y", kNotFound},
      {true, "N", ""},
      {true, "x", kNotFound},
  };
  for (const auto& c : cases) {
    AppFixture f;
    f.GoRemote();
    f.UseNodelist(NumberedSystems(3, "Hit"));
    if (c.on_line) {
      f.line.QueueInput("zz\rAK");
    } else {
      f.console.QueueKeys("zz\rAK");  // the sysop types for the caller, then strikes K
    }
    f.AnswerWhenAsked(c.answer, c.on_line);
    f.search().SearchSession();
    EXPECT_EQ(f.line.sent(), Prologue("ZZ", "Name") + kMore + c.after)
        << c.on_line << " " << c.answer;
    EXPECT_FALSE(f.answers_left());
  }
}

// A cursor key struck during the scan is one key: its question is asked once, and the answer
// is the caller's next key, not the second half of the arrow.
TEST(SearchSessionTest, ACursorKeyStruckDuringTheScanIsOneKey) {
  AppFixture f;
  f.GoRemote();
  f.UseNodelist(NumberedSystems(3, "Hit"));
  f.line.QueueInput("zz\rA\x1b[A");
  f.AnswerWhenAsked("n");
  f.search().SearchSession();
  EXPECT_EQ(f.line.sent(), Prologue("ZZ", "Name") + kMore);
  EXPECT_FALSE(f.answers_left());
  EXPECT_FALSE(f.line.has_input());
}

TEST(SearchSessionTest, LocalSessionDoesNotAskTheLineDuringTheScan) {
  AppFixture f;
  f.kit.UseLine(&f.line);  // a line is there, but the session is local
  f.line.QueueInput("K");
  f.UseNodelist(NumberedSystems(3, "Hit"));
  f.console.QueueKeys("zz\rA");
  f.search().SearchSession();
  EXPECT_EQ(f.console.output, Prologue("ZZ", "Name") + kNotFound);
  EXPECT_EQ(f.line.sent(), "");
  EXPECT_TRUE(f.line.has_input());
}

TEST(SearchSessionTest, ContinueAnswerNOnTheNineteenthResult) {
  AppFixture f;
  f.GoRemote();
  f.app.config().ContinuePrompt = 'Y';
  f.UseNodelist(NumberedSystems(25, "Hit"));
  f.line.QueueInput("hit\rA");
  f.AnswerWhenAsked(std::string(18, 'y') + "n" + "Y");
  f.search().SearchSession();
  std::string expected = Prologue("HIT", "Name") + kPageStart;
  for (int i = 1; i <= 19; ++i) {
    expected += NumberedRow(i, "Hit") + kContinue;
  }
  expected += kMore;
  EXPECT_EQ(f.line.sent(), expected);
  EXPECT_FALSE(f.answers_left());
}

// A key struck while the record that fills the page is read: only the page's question is
// asked after that record; the key's question is still owed and comes after the next one.
TEST(SearchSessionTest, PageFullAndKeyStruckOnTheSameRecord) {
  AppFixture f;
  f.GoRemote();
  f.app.config().ContinuePrompt = 'Y';
  f.UseNodelist(NumberedSystems(20, "Hit"));
  f.line.QueueInput("hit\rA");
  // What the caller sends at each wait: the answer to the 18th "Continue Search" comes with
  // a key that the scan finds before it reads the 19th record.
  std::vector<std::string> sends(18, "y");
  sends.back() = "yK";
  for (const char* more : {"y", "Y", "y", "y"}) sends.push_back(more);
  std::size_t next = 0;
  f.waiter.on_wait = [&](int) {
    if (next == sends.size()) throw std::runtime_error("waiting for an answer that never comes");
    f.line.QueueInput(sends[next++]);
  };
  f.search().SearchSession();
  std::string expected = Prologue("HIT", "Name") + kPageStart;
  for (int i = 1; i <= 19; ++i) expected += NumberedRow(i, "Hit") + kContinue;
  expected += kMore + kPageStart + NumberedRow(20, "Hit") + kContinue + kMore;
  EXPECT_EQ(f.line.sent(), expected);
  EXPECT_EQ(next, sends.size());
  EXPECT_FALSE(f.line.has_input());
}

// The systems of the matching tests.
std::vector<NodelistEntry> MatchingFixture() {
  return {
      {.zone = 1,
       .net = 240,
       .node = 5,
       .name = "Alpha",
       .city = "Dallas, Texas",
       .phone = "1-214",
       .baud = 9600,
       .cost = 0},
      {.zone = 2,
       .net = 240,
       .node = 50,
       .name = "Texas Beta",
       .city = "Austin",
       .phone = "1-512",
       .baud = 2400,
       .cost = 5},
      {.zone = 21,
       .net = 1240,
       .node = 512,
       .name = "Gamma",
       .city = "Reno",
       .phone = "1-702",
       .baud = 14400,
       .cost = 0},
      {.net = 2401,
       .node = 7,
       .name = "texas rangers",
       .city = "Waco",
       .phone = "1-254",
       .baud = 19600,
       .cost = 0},
      {.net = 100,
       .node = 1240,
       .name = "Delta",
       .city = "texas city",
       .phone = "1-409",
       .baud = 300,
       .cost = 0},
      {.net = 300,
       .node = 1,
       .name = "Lone TEXAS Star",
       .city = "Paris",
       .phone = "33-1",
       .baud = 1200,
       .cost = 0},
      {.net = 600,
       .node = 9,
       .name = "Fast Lane",
       .city = "Oslo",
       .phone = "47-2",
       .baud = 33600,
       .cost = 0},
  };
}

// Two-byte keys at the field menu are no choice: the sysop's Down (zero, P), the caller's
// PgDn (its ANSI sequence; scan code Q) and F9 (C) are dropped, the a after them chooses Name.
TEST(SearchSessionTest, TwoByteKeysChooseNoField) {
  AppFixture f;
  f.GoRemote();
  f.UseNodelist(NumberedSystems(1, "Hit"));
  f.line.QueueInput("zz\r");
  f.AnswerWhenAsked("");
  f.waiter.on_wait = [&, step = 0](int) mutable {
    if (step == 0) f.console.QueueKeys(std::string("\0P", 2));
    if (step == 1) f.line.QueueInput("\x1b[6~\x1b[20~a");
    if (step > 1) throw std::runtime_error("waiting for an answer that never comes");
    ++step;
  };
  f.search().SearchSession();
  EXPECT_EQ(f.line.sent(), Prologue("ZZ", "Name") + kNotFound);
}

TEST(SearchSessionTest, MatchingByField) {
  struct Case {
    std::string typed, field_key, field_echo;
    std::vector<int> listed;  // indexes into the fixture, in file order
  };
  const std::vector<Case> cases = {
      {"240", "N", "Node", {0, 1, 2, 3, 4}},
      {"240/5", "n", "Node", {0, 1, 2}},
      // With a colon, zone:net/node: zone 1, 2 and 21 hold systems 0, 1 and 2, the rest zone 0.
      {"1:240/5", "N", "Node", {0}},
      {"2:240/5", "N", "Node", {1}},
      {"1:240", "n", "Node", {0}},
      {"1:", "N", "Node", {0, 2}},
      {"1:1240/512", "N", "Node", {2}},
      {"0:", "N", "Node", {3, 4, 5, 6}},
      {":240/5", "N", "Node", {0, 1}},
      {"3:240/5", "N", "Node", {}},
      {"1:240/5:", "N", "Node", {}},
      {"96", "B", "Baud", {0, 3}},
      {"2400", "b", "Baud", {1}},
      {"336", "B", "Baud", {6}},  // above 32767: read unsigned, shown and found as 33600
      {"33600", "b", "Baud", {6}},
      {"texas", "a", "Name", {1, 3, 5}},
      {"texas", "C", "City", {0, 4}},
      {"1-2", "P", "Phone", {0, 3}},
  };
  const auto fixture = MatchingFixture();
  for (const auto& c : cases) {
    AppFixture f;
    f.GoRemote();
    f.UseNodelist(fixture);
    f.line.QueueInput(c.typed + "\r" + c.field_key);
    f.search().SearchSession();
    std::string upper = c.typed;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string expected = Prologue(upper, c.field_echo);
    if (c.listed.empty()) {
      expected += kNotFound;
    } else {
      expected += kPageStart;
      for (int i : c.listed) expected += Row(fixture[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(f.line.sent(), expected) << c.typed << " in " << c.field_echo;
  }
}

TEST(SearchSessionTest, PhoneIsSearchedAsStored) {
  AppFixture f;
  f.GoRemote();
  f.UseNodelist({{.net = 1,
                  .node = 2,
                  .name = "A",
                  .city = "B",
                  .phone = "call ext",
                  .baud = 300,
                  .cost = 0}});
  f.line.QueueInput("ext\rp");
  f.search().SearchSession();
  EXPECT_EQ(f.line.sent(), Prologue("EXT", "Phone") + kNotFound);
}

}  // namespace
}  // namespace tarvelin::app
