// Whole door runs seen only from outside: the caller's byte stream, the exit code, the drop
// files and the local console stream, each built from the door's documented behaviour for
// display-file codes, the continue prompt, keys struck during a scan, the field menu, node and
// baud searches, visitor mode, a raw telnet line and short drop files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "e2e/door_process.h"
#include "e2e/drop_files.h"
#include "e2e/node_dir.h"
#include "nodelist/nodelist.h"
#include "support/caller_stream.h"
#include "support/dialogue_script.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {
namespace {

using nodelist::NodelistEntry;

NodelistEntry Entry(std::int16_t net, std::int16_t node, std::string name,
                    std::uint16_t baud = 9600, std::int16_t zone = 1) {
  NodelistEntry e;
  e.zone = zone;
  e.net = net;
  e.node = node;
  e.name = std::move(name);
  e.city = "Austin, TX";
  e.phone = "1-512-" + std::to_string(net) + "-" + std::to_string(node);
  e.baud = baud;
  e.cost = 15;
  return e;
}

// A 476-byte caller record: filler bytes, flag set A 00100110, security 300 (unlike the
// DORINFO's 100, so that the display-file code shows which one it took), 24 screen lines.
std::string ExitInfo476() {
  std::string b(476, '\0');
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 11 + 1) & 0x7F);
  b[361] = 0x26;
  b[362] = 0;
  b[363] = 0;
  b[364] = 0;
  b[373] = static_cast<char>(300 & 0xFF);
  b[374] = static_cast<char>(300 >> 8);
  b[389] = 24;
  b[390] = 0;
  return b;
}

// Instruct.TXT and Help.TXT with the caller's codes, an erase-display sequence and a wait for
// Enter; the record codes show EXITINFO.BBS, the name codes the DORINFO. Without graphics the
// file's colour is not sent, the erase becomes a form feed and other sequences pass on.
TEST(BlackBoxDisplayFileTest, CodesClearScreenAndWaitForEnter) {
  for (bool graphics : {true, false}) {
    NodeDir node({.systems = {Entry(900, 1, "Only BBS")},
                  .exitinfo = ExitInfo476(),
                  .dorinfo = Dorinfo("COM1", "JOHN", "SMITH", "DALLAS, TX", graphics ? "1" : "0",
                                     "100", "45", "2400 BAUD,N,8,1")});
    node.dir.Write("Instruct.TXT",
                   "Hi \x06"
                   "A|\x06"
                   "B|\x06"
                   "H|\x06"
                   "O|\x06"
                   "X|\x0b"
                   "O|\x0b"
                   "R|\x0b"
                   "W|\x06"
                   "a|\x06"
                   "C\r\n\x1b[2JAfter\x01"
                   "clear\r\n");
    node.dir.Write("Help.TXT", "Help \x0bK\x0bL\x06\x0bR\x1b[2K\r\n");
    DoorProcess door(node.Options());
    const std::string prompt_end = graphics ? kPromptEnd : "for Help) ";
    ASSERT_TRUE(door.WaitFor("After"));
    door.Send("ab");  // taken by the wait for Enter, never shown
    door.Send("\r");
    ASSERT_TRUE(door.WaitFor(prompt_end));
    door.Send("?\r");
    ASSERT_TRUE(door.WaitFor(prompt_end));
    EXPECT_EQ(door.Quit(), 0);

    // The minutes code shows the time left after the first minute charged at the first
    // check, or one more when a minute boundary passed before the file was shown.
    std::vector<std::string> expected;
    for (const char* minutes : {"44", "43"}) {
      CallerStream cs(graphics);
      Banner(cs, "Joe Sysop");
      if (graphics) cs.Raw(CallerStream::Sgr(0, 3, 0));
      cs.Raw(std::string("Hi John Smith|Dallas, Tx|-XX--X--|300|") + (graphics ? "YES" : "NO") +
             "|" + minutes + "|2400|JOHN|N/Aa|Hidden\r\n");
      cs.Clear();
      cs.Raw("Afterclear\r\n");
      StopHint(cs);
      SearchPrompt(cs, "?");
      cs.Clear();
      if (graphics) cs.Raw(CallerStream::Sgr(0, 3, 0));
      cs.Raw("Help N/A02400\x1b[2K\r\n");
      SearchPrompt(cs, "Q");
      Closing(cs);
      expected.push_back(cs.str());
    }
    EXPECT_TRUE(door.received() == expected[0] || door.received() == expected[1])
        << "graphics " << graphics << ", received:\n"
        << door.received() << "\nexpected:\n"
        << expected[0];
    EXPECT_EQ(node.ExitInfo(), node.exitinfo_start);
  }
}

void PutText(std::string& record, std::size_t at, std::string_view text) {
  record[at] = static_cast<char>(text.size());
  record.replace(at + 1, text.size(), text);
}

void PutWord(std::string& record, std::size_t at, std::uint16_t value) {
  record[at] = static_cast<char>(value & 0xFF);
  record[at + 1] = static_cast<char>(value >> 8);
}

// The caller's DORINFO lines as the codes show them: the full name cut after joining, a long
// location cut to one piece, a Ctrl-Z ending the data, a baud line without a space, graphics
// only for exactly "1".
TEST(BlackBoxDisplayFileTest, DorinfoLinesAsTheCodesShowThem) {
  const std::string location = "NEW-YORK " + std::string(111, 'Q');
  struct Case {
    const char* name;
    std::string dorinfo;
    bool graphics;
    std::string shown;  // with # for the minutes
  } cases[] = {
      {"long names, Ctrl-Z after the minutes",
       Dorinfo("COM1", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", "EFGHIJKLMNOPQRSTUVWXYZABCDEFGH",
               "SPRINGFIELD", "1", "100",
               "30\x1a"
               "99"),
       true, "Abcdefghijklmnopqrstuvwxyzabcd Efgh|Springfield|#|2400|YES"},
      {"no last name, long location, graphics 1 and a blank",
       Dorinfo("COM1", "JOHN", "", location, "1 ", "100", "45", "9600"), false,
       "John|" + ("New-York Q" + std::string(70, 'q')) + "|#||NO"},
  };
  for (const Case& c : cases) {
    NodeDir node(
        {.systems = {Entry(900, 1, "Only BBS")}, .exitinfo = ExitInfo476(), .dorinfo = c.dorinfo});
    node.dir.Write("Instruct.TXT",
                   "\x06"
                   "A|\x06"
                   "B|\x0b"
                   "O|\x0b"
                   "R|\x06"
                   "X\r\n");
    DoorProcess door(node.Options());
    ASSERT_TRUE(door.WaitFor(c.graphics ? kPromptEnd : "for Help) ")) << c.name;
    EXPECT_EQ(door.Quit(), 0) << c.name;
    const int minutes = c.graphics ? 30 : 45;
    std::vector<std::string> expected;
    for (int charged : {1, 2}) {
      std::string shown = c.shown;
      shown.replace(shown.find('#'), 1, std::to_string(minutes - charged));
      CallerStream cs(c.graphics);
      Banner(cs, "Joe Sysop");
      if (c.graphics) cs.Raw(CallerStream::Sgr(0, 3, 0));
      cs.Raw(shown + "\r\n");
      StopHint(cs);
      SearchPrompt(cs, "Q");
      Closing(cs);
      expected.push_back(cs.str());
    }
    EXPECT_TRUE(door.received() == expected[0] || door.received() == expected[1])
        << c.name << ", received:\n"
        << door.received() << "\nexpected:\n"
        << expected[0];
  }
}

// The record codes read the record as the viewer reads it, the clock codes the clock; chained
// sequences (CR or ESC before a code or an erase) go together, other sequences pass on, and
// the application's display files never pause, however many lines they have.
TEST(BlackBoxDisplayFileTest, RecordCodesChainsAndClock) {
  std::string record = ExitInfo476();
  PutWord(record, 2, 0x7960);  // CallCount = -100000
  PutWord(record, 4, 0xFFFE);
  PutText(record, 319, "ALPHA");
  PutText(record, 332, "b c");
  PutText(record, 345, "");
  PutText(record, 351, "12345678");
  record[360] = 0x42;  // bits 1 and 6
  record[362] = static_cast<char>(0x81);
  const std::uint16_t words[][2] = {{365, 65535},  {369, 1},  {371, 0},  {375, 2},
                                    {377, 3},      {379, 4},  {381, 5},  {383, 6},
                                    {387, 0xFFFE}, {389, 23}, {449, 449}};
  for (const auto& w : words) PutWord(record, w[0], w[1]);
  record[392] = 0x01;
  NodeDir node({.systems = {Entry(900, 1, "Only BBS")}, .exitinfo = record});
  std::string file =
      "\x06"
      "D|\x06"
      "E|\x06"
      "F|\x06"
      "G|\x06"
      "I|\x06"
      "L|\x06"
      "M|\x06"
      "N|\x06"
      "P|\x06"
      "Q|\x06"
      "R|\x06"
      "S|\x06"
      "T|\x06"
      "U|\x06"
      "V|\x06"
      "W|\x06"
      "Y|\x06"
      "Z|\x06"
      "0|\x06"
      "1|\x06"
      "2\r\n"
      "\x0b"
      "A|\x0b"
      "F|\x0b"
      "M|\x0b"
      "S|\x0b"
      "T|\x0b"
      "V|\x0b"
      "X|\x0b"
      "B|\x0b"
      "L|\x0b"
      "z|\x0b"
      "N\r\n"
      "x\r\x1b[2Jy|\x1b\x06"
      "A|\r\x06"
      "B|\x1b[2m|\x1b[1;31m\r\n"
      "[\x0b"
      "I] <\x0b"
      "J>\r\n";
  for (int i = 0; i < 30; ++i) file += "L\r\n";
  node.dir.Write("Instruct.TXT", file);
  DoorProcess door(node.Options());
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  EXPECT_EQ(door.Quit(), 0);

  // The time and date are the clock's: take them from what arrived, in their documented form.
  const std::regex clock(R"(\[(\d\d:[0-5]\d:[0-5]\d)\] <((Sun|Mon|Tue|Wed|Thu|Fri|Sat), )"
                         R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [1-9]\d?, \d{4})>)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(door.received(), m, clock)) << door.received();
  CallerStream cs(true);
  Banner(cs, "Joe Sysop");
  cs.Raw(CallerStream::Sgr(0, 3, 0));
  cs.Raw("ALPHA|b c|12345678||X------X|65535|1|0|2|3|5|4|6|-2|23|John|NO|YES|YES|NO|YES\r\n");
  cs.Raw("-100000|449|-2|4|6|23|YES|N/A|0|N/Az|0\r\n");
  cs.Raw("x");
  cs.Clear();
  cs.Raw("y|John Smith|Dallas, Tx|\x1b[2m|\x1b[1;31m\r\n");
  cs.Raw("[" + m[1].str() + "] <" + m[2].str() + ">\r\n");
  for (int i = 0; i < 30; ++i) cs.Raw("L\r\n");
  StopHint(cs);
  SearchPrompt(cs, "Q");
  Closing(cs);
  EXPECT_EQ(door.received(), cs.str());
}

// count systems 900/1 to 900/count named "Bay BBS".
std::vector<NodelistEntry> BaySystems(int count) {
  std::vector<NodelistEntry> list;
  for (int i = 1; i <= count; ++i)
    list.push_back(Entry(900, static_cast<std::int16_t>(i), "Bay BBS"));
  return list;
}

// TARVELIN.CFG asks after every result line; N is acted on after the next record is read,
// which is then neither tested nor shown, and no not-found message follows.
TEST(BlackBoxSearchTest, ContinuePromptAfterEveryResultLine) {
  const std::vector<NodelistEntry> list = BaySystems(4);
  NodeDir node({.systems = list, .exitinfo = ExitInfo476(), .continue_prompt = 'Y'});
  DoorProcess door(node.Options());
  ASSERT_TRUE(StartSearch(door, "bay", "a"));
  ASSERT_TRUE(door.WaitFor("Continue Search [Y/n]"));
  door.Send("x");
  ASSERT_TRUE(door.WaitFor("Continue Search [Y/n]"));
  door.Send("n");
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  EXPECT_EQ(door.Quit(), 0);

  CallerStream cs(true);
  Opening(cs);
  SearchStart(cs, "BAY", "Name");
  PageStart(cs);
  for (int i = 0; i < 2; ++i) {
    ResultLine(cs, list[i]);
    ContinuePrompt(cs);
  }
  SearchPrompt(cs, "Q");
  Closing(cs);
  EXPECT_EQ(door.received(), cs.str());
}

// N at "Continue Search [Y/n]" under the 19th result: the page's "More [Y/n]" is asked first,
// and whatever its answer the session then ends without showing the 20th.
TEST(BlackBoxSearchTest, ContinueNoOnTheLastLineOfAPage) {
  const std::vector<NodelistEntry> list = BaySystems(21);
  NodeDir node({.systems = list, .exitinfo = ExitInfo476(), .continue_prompt = 'Y'});
  DoorProcess door(node.Options());
  ASSERT_TRUE(StartSearch(door, "bay", "a"));
  for (int i = 1; i <= 19; ++i) {
    ASSERT_TRUE(door.WaitFor("Continue Search [Y/n]")) << i;
    door.Send(i < 19 ? (i % 2 ? "y" : "\r") : "n");
  }
  ASSERT_TRUE(door.WaitFor("More [Y/n]"));
  door.Send("y");
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  EXPECT_EQ(door.Quit(), 0);

  CallerStream cs(true);
  Opening(cs);
  SearchStart(cs, "BAY", "Name");
  PageStart(cs);
  for (int i = 0; i < 19; ++i) {
    ResultLine(cs, list[i]);
    ContinuePrompt(cs);
  }
  More(cs);
  SearchPrompt(cs, "Q");
  Closing(cs);
  EXPECT_EQ(door.received(), cs.str());
}

// A key already waiting when the 19th result is read: the page's "More [Y/n]" is asked for
// that record, and the key's own question once more after the next one.
TEST(BlackBoxSearchTest, KeyWaitingWhenThePageFills) {
  const std::vector<NodelistEntry> list = BaySystems(21);
  NodeDir node({.systems = list, .exitinfo = ExitInfo476(), .continue_prompt = 'Y'});
  DoorProcess door(node.Options());
  ASSERT_TRUE(StartSearch(door, "bay", "a"));
  for (int i = 1; i <= 21; ++i) {
    ASSERT_TRUE(door.WaitFor("Continue Search [Y/n]")) << i;
    door.Send(i == 18 ? "yx" : "y");  // the x waits in the line until the next record
    if (i == 19 || i == 20) {
      ASSERT_TRUE(door.WaitFor("More [Y/n]")) << i;
      door.Send("y");
    }
  }
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  EXPECT_EQ(door.Quit(), 0);

  CallerStream cs(true);
  Opening(cs);
  SearchStart(cs, "BAY", "Name");
  for (int i = 0; i < 21; ++i) {
    if (i == 0 || i == 19) PageStart(cs);
    ResultLine(cs, list[i]);
    ContinuePrompt(cs);
    if (i == 18 || i == 19) More(cs);
  }
  SearchPrompt(cs, "Q");
  Closing(cs);
  EXPECT_EQ(door.received(), cs.str());
}

// A key struck during a long scan, by the caller or on the sysop's keyboard: "More [Y/n]" is
// asked after the record being handled, and the key (N here) is thrown away, not taken as the
// answer. The key is typed ahead with the menu choice, so it is there when the scan starts
// however fast the scan runs; where among the dots the question comes is counted below.
TEST(BlackBoxSearchTest, KeyDuringTheScanAsksMoreAndIsThrownAway) {
  std::vector<NodelistEntry> list;
  constexpr int kFiller = 59999;
  for (int i = 0; i < kFiller; ++i)
    list.push_back(Entry(700, static_cast<std::int16_t>(i % 30000 + 1), "Filler"));
  list.push_back(Entry(901, 1, "Late Match"));
  NodeDir node({.systems = list, .exitinfo = ExitInfo476()});
  for (bool from_caller : {true, false}) {
    DoorOptions o = node.Options();
    o.sysop_terminal = !from_caller;
    DoorProcess door(o);
    ASSERT_TRUE(door.WaitFor(kPromptEnd));
    door.Send("late\r");
    ASSERT_TRUE(door.WaitFor(kMenuEnd));
    if (from_caller)
      door.Send("an");
    else
      door.TypeOnTerminal("an");
    ASSERT_TRUE(door.WaitFor("More [Y/n]", 30000)) << from_caller;
    door.Send("y");
    ASSERT_TRUE(door.WaitFor(kPromptEnd, 30000));
    door.Send("q\r");
    EXPECT_EQ(door.Wait(30000), 0);

    // Where among the dots the question came depends on when the key arrived; count them.
    const std::string& got = door.received();
    const std::size_t searching = got.find("Stand By Please, Searching");
    const std::size_t more = got.find("More [Y/n]");
    ASSERT_NE(searching, std::string::npos);
    ASSERT_NE(more, std::string::npos);
    const int before =
        static_cast<int>(std::count(got.begin() + searching, got.begin() + more, '.'));
    CallerStream cs(true);
    Opening(cs);
    SearchStart(cs, "LATE", "Name");
    Dots(cs, before);
    More(cs);
    Dots(cs, (kFiller + 1) / 100 - before);
    PageStart(cs);
    ResultLine(cs, list.back());
    SearchPrompt(cs, "Q");
    Closing(cs);
    EXPECT_EQ(got, cs.str()) << (from_caller ? "caller's key" : "sysop's key");
  }
}

// A local session (COM0) sends nothing down the line and charges no time, so a DORINFO with
// no minutes does not end it; the sysop types at the prompt.
TEST(BlackBoxDropFileTest, LocalSessionChargesNoTimeAndSendsNothing) {
  NodeDir node({.systems = {Entry(900, 1, "Only BBS")},
                .exitinfo = ExitInfo476(),
                .dorinfo = "MY BBS\r\nJOE\r\nSYSOP\r\nCOM0\r\n"});
  DoorOptions o = node.Options();
  o.sysop_terminal = true;
  DoorProcess door(o);
  std::string screen;
  for (int i = 0; i < 500 && screen.find("for Help)") == std::string::npos; ++i) {
    screen += door.terminal_output();
    usleep(10000);
  }
  ASSERT_NE(screen.find("for Help)"), std::string::npos) << screen;
  door.TypeOnTerminal("q\r");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.received(), "");
  EXPECT_EQ(node.ExitInfo(), node.exitinfo_start);
}

// Refused menu keys, Quit, node and baud searches and a search that finds nothing, in one run.
// Enter on an empty search line does nothing: the Enters before "zulu" send no byte.
TEST(BlackBoxSearchTest, MenuNodeAndBaudSearches) {
  const std::vector<NodelistEntry> special = {
      Entry(240, 1, "Alpha", 9600),     Entry(240, 5, "Bravo", 2400),
      Entry(240, 50, "Charlie", 14400), Entry(1240, 512, "Delta", 19600),
      Entry(2401, 3, "Echo", 300),      Entry(100, 1240, "Foxtrot", 9600),
      Entry(300, 7, "Golf", 2400),      Entry(500, 240, "Hotel", 1200),
  };
  std::vector<NodelistEntry> list = special;
  for (int i = 1, added = 0; added < 250; ++i) {
    if (i == 240) continue;
    list.push_back(Entry(777, static_cast<std::int16_t>(i), "Filler", 1200));
    ++added;
  }
  NodeDir node({.systems = list, .exitinfo = ExitInfo476()});
  DoorProcess door(node.Options());
  struct Search {
    std::string typed, keys, echo;
    std::vector<int> found;  // indexes into special; none: "String not found!"
  };
  const Search searches[] = {
      {"bbs", "X\r1q", "Quit", {}},      {"240", "n", "Node", {0, 1, 2, 3, 4, 5, 7}},
      {"240/5", "N", "Node", {1, 2, 3}}, {"1:240/5", "n", "Node", {1, 2}},
      {"2:240/5", "n", "Node", {}},      {"96", "b", "Baud", {0, 3, 5}},
      {"2400", "B", "Baud", {1, 6}},     {"\r\rzulu", "a", "Name", {}},
  };
  CallerStream cs(true);
  Opening(cs);
  for (const Search& s : searches) {
    ASSERT_TRUE(StartSearch(door, s.typed, s.keys)) << s.typed;
    std::string upper = s.typed;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::erase(upper, '\r');
    SearchStart(cs, upper, s.echo);
    if (s.echo == "Quit") continue;
    if (s.found.empty()) {
      Dots(cs, static_cast<int>(list.size()) / 100);
      NotFound(cs);
    } else {
      PageStart(cs);
      for (int i : s.found) ResultLine(cs, special[i]);
    }
  }
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  EXPECT_EQ(door.Quit(), 0);
  SearchPrompt(cs, "Q");
  Closing(cs);
  EXPECT_EQ(door.received(), cs.str());
}

// Line editing at the search prompt: erasing keys on an empty line send nothing, ignored keys
// echo nothing, the 31st character rings the bell; then the help file finds EXITINFO.BBS gone
// and the door ends with code 4, sending nothing more than the reset of the attributes.
TEST(BlackBoxSearchTest, LineEditingThenHelpWithoutTheRecord) {
  NodeDir node({.systems = {Entry(900, 1, "Only BBS")}, .exitinfo = ExitInfo476()});
  node.dir.Write("Help.TXT", "Never shown\r\n");
  DoorProcess door(node.Options());
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  door.Send(
      "\x08"
      "ab\x7f\x10\t\xe9"
      "abcdefghijklmnopqrstuvwxyz0123456789\x08!\r");
  ASSERT_TRUE(door.WaitFor(kMenuEnd));
  door.Send("a");
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  std::remove(node.dir.Join("drop/EXITINFO.BBS").c_str());
  door.Send("?\r");
  EXPECT_EQ(door.Wait(), 4);

  CallerStream cs(true);
  Opening(cs);
  SearchPrompt(cs, "");
  std::string stream = cs.str();
  stream.resize(stream.size() - 2);
  stream += "AB\b \b\b \bABCDEFGHIJKLMNOPQRSTUVWXYZ0123\a\a\a\a\a\a\b \b!\r\n";
  CallerStream rest(true);
  FieldMenu(rest, "Name");
  NotFound(rest);
  SearchPrompt(rest, "?");
  rest.Clear();
  rest.End();
  // The menu starts with a line end and colour 11, which the fresh stream sends too.
  EXPECT_EQ(door.received(), stream + rest.str());
}

// Private.Nod as the README documents it: listed systems are hidden from the result lines
// but still count as found, so a search whose only hit is hidden shows a page header alone.
TEST(BlackBoxSearchTest, PrivateNodesHideResultLines) {
  const std::vector<NodelistEntry> list = {
      Entry(240, 5, "Bravo"),       Entry(240, 50, "Charlie"), Entry(1240, 512, "Delta"),
      Entry(240, 1, "Alpha Bravo"), Entry(500, 240, "Hotel"),
  };
  NodeDir node({.systems = list, .exitinfo = ExitInfo476()});
  node.dir.Write("Private.Nod",
                 "; not listed\r\n240/5\r\n  240/50\t\r\n\r\n# skipped:\r\n1:240/1\r\n240\r\n"
                 "0500/240\r\n");
  DoorProcess door(node.Options());
  struct Search {
    std::string typed, upper;
    char key;
    std::string echo;
    std::vector<int> shown;
  } searches[] = {
      {"240/5", "240/5", 'n', "Node", {2}},
      {"bravo", "BRAVO", 'a', "Name", {3}},
      {"charlie", "CHARLIE", 'a', "Name", {}},
      {"240", "240", 'n', "Node", {2, 3, 4}},
  };
  CallerStream cs(true);
  Opening(cs);
  for (const Search& s : searches) {
    ASSERT_TRUE(StartSearch(door, s.typed, std::string(1, s.key))) << s.typed;
    SearchStart(cs, s.upper, s.echo);
    PageStart(cs);
    for (int i : s.shown) ResultLine(cs, list[i]);
  }
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  EXPECT_EQ(door.Quit(), 0);
  SearchPrompt(cs, "Q");
  Closing(cs);
  EXPECT_EQ(door.received(), cs.str());
}

TEST(BlackBoxVisitorTest, SecuritySettingLowerCaseSwitchAndTwoDigitZone) {
  struct Case {
    const char* name;
    std::string security, mode, address;
    bool found, changed;
  } cases[] = {
      {"invalid security", "X", "/V", "1:21/100", true, false},
      {"trailing blank", "5 ", "/V", "21/100", true, false},
      {"lower-case switch", "7", "/v", "21/100", true, true},
      {"two-digit zone", "7", "/V", "21:1/100", true, true},
      {"negative security", "-1", "/V", "21/100", true, false},
      {"leading zero", "7", "/V", "1:21/0100", false, false},
      {"no address", "7", "/V", "", false, false},
  };
  // A caller of level 5, so that the configured 7 raises it.
  std::string exitinfo = ExitInfo476();
  exitinfo[373] = 5;
  exitinfo[374] = 0;
  for (const Case& c : cases) {
    NodeDir node({.systems = {Entry(1, 100, "Zone 21 BBS", 9600, 21), Entry(21, 100, "Zone 1 BBS")},
                  .exitinfo = exitinfo,
                  .security = c.security});
    std::vector<std::string> args = {c.mode};
    if (!c.address.empty()) args.push_back(c.address);
    DoorProcess door(WithConsoleCopy(node.Options(args)));
    ASSERT_TRUE(door.WaitFor("Press a key to continue")) << c.name;
    door.Send("k");
    EXPECT_EQ(door.Wait(), 0) << c.name;
    CallerStream cs(true);
    VisitorReport(cs, c.address, c.found);
    EXPECT_EQ(door.received(), cs.str()) << c.name;
    std::string expected = node.exitinfo_start;
    if (c.changed) {
      expected[373] = 7;
      expected[374] = 0;
      expected[361] = 0x07;  // 00100110 through XnX-n--- gives 00000111
    }
    EXPECT_EQ(node.ExitInfo(), expected) << c.name;
    if (!c.changed && c.found) {
      EXPECT_NE(door.console_output().find(
                    "Invalid caracter in security level. Please check TARVELIN.CFG"),
                std::string::npos)
          << c.name;
    }
  }
}

std::string DoubleIac(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\xff') out += c;
  }
  return out;
}

// A raw telnet connection: the door opens with its option offers, strips the client's
// negotiation (refusing an option it did not offer), takes CR LF and CR NUL as CR, and doubles
// 0xFF in what it sends.
TEST(BlackBoxTelnetTest, OffersNegotiationLineEndsAndDoubledIac) {
  const NodelistEntry cafe = Entry(902, 3, "Caf\xff Corner");
  NodeDir node({.systems = {Entry(902, 1, "Other"), cafe}, .exitinfo = ExitInfo476()});
  DoorOptions o = node.Options();
  o.set_line_env = false;
  o.env["TARVELIN_LINE"] = "telnet:fd:3";
  DoorProcess door(o);
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  const std::size_t at_prompt = door.received().size();
  door.Send("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x18");  // DO ECHO, DO SGA, WILL TERMINAL-TYPE
  ASSERT_TRUE(door.WaitFor("\xff\xfe\x18"));          // DONT TERMINAL-TYPE
  // A data 0xFF (ignored at the prompt like every byte from 128), a subnegotiation and a
  // no-operation, all inside the typed text.
  const char typed[] =
      "c\xff\xff"
      "a\xff\xfa\x18\x00VT100\xff\xf0"
      "f\xff\xf1\r\n";
  door.Send(std::string(typed, sizeof typed - 1));
  ASSERT_TRUE(door.WaitFor(kMenuEnd));
  door.Send("a");
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  door.Send("?\r");
  door.Send(std::string("\0", 1));
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  door.Send("q\r\n");
  EXPECT_EQ(door.Wait(), 0);

  CallerStream cs(true);
  Opening(cs);
  SearchPrompt(cs, "");
  std::string head = cs.str();
  head.resize(head.size() - 2);  // the prompt, before the caller typed anything
  CallerStream rest(true);
  // The prompt ended in colour 15, where a fresh stream starts too.
  rest.Raw("CAF\r\n");
  FieldMenu(rest, "Name");
  PageStart(rest);
  ResultLine(rest, cafe);
  SearchPrompt(rest, "?");
  rest.Clear();
  BuiltInHelp(rest);
  SearchPrompt(rest, "Q");
  Closing(rest);
  const std::string offers = "\xff\xfb\x01\xff\xfb\x03";  // WILL ECHO, WILL SGA
  ASSERT_EQ(door.received().substr(0, offers.size()), offers);
  EXPECT_EQ(door.received().substr(0, at_prompt), offers + head);
  EXPECT_EQ(door.received(), offers + head + "\xff\xfe\x18" + DoubleIac(rest.str()));
}

// Only four DORINFO lines: no minutes, so the first check of the caller's time ends the run
// with code 2 before anything is sent, and the drop file is left as it was.
TEST(BlackBoxDropFileTest, FourLineDorinfoEndsAtTheFirstTick) {
  NodeDir node({.systems = {Entry(900, 1, "Only BBS")},
                .exitinfo = ExitInfo476(),
                .dorinfo = "MY BBS\r\nJOE\r\nSYSOP\r\nCOM1\r\n"});
  DoorProcess door(node.Options());
  EXPECT_EQ(door.Wait(), 2);
  EXPECT_EQ(door.received(), "");
  EXPECT_EQ(node.ExitInfo(), node.exitinfo_start);
}

// The kit's own lines on the local console, in order, for a 644-byte EXITINFO.BBS.
TEST(BlackBoxConsoleTest, KitLinesInOrderForA644ByteRecord) {
  NodeDir node({.systems = {Entry(900, 1, "Only BBS")}, .exitinfo = ExitInfo644()});
  DoorProcess door(WithConsoleCopy(node.Options()));
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  EXPECT_EQ(door.Quit(), 0);
  const std::string console = door.console_output();
  std::vector<std::string> lines;
  for (std::size_t at = console.find('\xFE'); at != std::string::npos;
       at = console.find('\xFE', at + 1)) {
    std::size_t end = console.find_first_of("\r\n", at);
    lines.push_back(console.substr(at, end == std::string::npos ? end : end - at));
  }
  const std::vector<std::string> expected = {
      "\xFE Converting EXITINFO.BBS to RA 0.03 format",
      "\xFE Converting EXITINFO.BBS to QuickBBS 2.64 format",
      "\xFE De-initializing FOSSIL",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(node.ExitInfo().size(), 644u);
}

}  // namespace
}  // namespace tarvelin::testing
