// The caller's terminal as the real door meets it: cursor and function keys typed at the prompts
// (as SyncTERM, PuTTY and xterm send them), and TARVELIN_CHARSET=auto asking the terminal
// whether it decodes UTF-8. Whole byte streams over the caller's socket.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/door_process.h"
#include "e2e/node_dir.h"
#include "nodelist/nodelist.h"
#include "support/dialogue_script.h"

namespace tarvelin::testing {
namespace {

using nodelist::NodelistEntry;

NodelistEntry System(std::int16_t net, std::int16_t node, std::string name, std::string city,
                     std::string phone) {
  NodelistEntry e;
  e.zone = 2;
  e.net = net;
  e.node = node;
  e.name = std::move(name);
  e.city = std::move(city);
  e.phone = std::move(phone);
  e.baud = 33600;
  return e;
}

const std::vector<NodelistEntry> kList = {
    System(5020, 1042, "Hoth BBS", "Moscow", "HOTH.EXAMPLE.RU"),
    System(5020, 11200, "Sith Lords BBS", "St. Petersburg", "SITHLORDS.BBS.EXAMPLE.RU"),
    System(201, 7, "Smaland Point", "V\x84xj\x94, Sweden", "46-470-555"),
};

// Typed at the search prompt: b, x, Delete (erases the x), b, a lone ESC, Up, Left, F1, F12,
// PgUp (SyncTERM's form), s; at the menu Down and PgDn (once "[B" and "[6~" there, which
// chose Baud; as two-byte keys Phone and Quit), F9 (City), then a for Name.
TEST(CallerKeysTest, CursorAndFunctionKeysAreNeverTyped) {
  NodeDir node({.systems = kList});
  DoorProcess door(node.Options());
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  door.Send("bx\x1b[3~b");
  door.Send("\x1b");
  door.Send("\x1b[A\x1b[D\x1bOP\x1b[24~\x1b[Vs\r");
  ASSERT_TRUE(door.WaitFor(kMenuEnd));
  door.Send("\x1b[B\x1b[6~\x1b[20~a");
  ASSERT_TRUE(door.WaitFor(kPromptEnd)) << door.received();
  EXPECT_EQ(door.Quit(), 0);

  CallerStream cs(true);
  Opening(cs);
  SearchPrompt(cs, "BX\b \bBS");
  FieldMenu(cs, "Name");
  PageStart(cs);
  ResultLine(cs, kList[0]);
  ResultLine(cs, kList[1]);
  SearchPrompt(cs, "Q");
  Closing(cs);
  EXPECT_EQ(door.received(), cs.str());
}

// The question the door asks with TARVELIN_CHARSET=auto: e-acute between two cursor position
// requests.
const std::string kQuestion = "\x1b[6n\xc3\xa9\x1b[6n";

// The CP437 stream in UTF-8 for the few characters these tests show.
std::string InUtf8(const std::string& cp437) {
  const std::map<char, std::string> utf8 = {{'\x84', "\xC3\xA4"}, {'\x94', "\xC3\xB6"}};
  std::string out;
  for (char c : cp437) out += static_cast<unsigned char>(c) < 128 ? std::string(1, c) : utf8.at(c);
  return out;
}

// A terminal that decodes UTF-8 answers one column: the door wipes the glyph, sends UTF-8 from
// then on and takes the accented letters typed there ("växjö" finds Växjö). Two columns (a
// CP437 terminal, or a host converting CP437 itself) or no answer within the bound: CP437, and
// the caller's accented letters, typed as CP437 bytes, find Växjö too.
TEST(CallerCharsetTest, AutoAsksTheTerminalOnce) {
  struct Case {
    const char* name;
    std::string answer;  // "" for none
    bool utf8;
    std::string wipe;
  };
  const Case cases[] = {
      {"one column", "\x1b[3;1R\x1b[3;2R", true, "\x1b[3;1H  \x1b[3;1H"},
      {"two columns", "\x1b[3;1R\x1b[3;3R", false, "\x1b[3;1H  \x1b[3;1H"},
      {"no answer", "", false, "\b\b  \b\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeDir node({.systems = kList});
    DoorOptions o = node.Options();
    o.env["TARVELIN_CHARSET"] = "auto";
    DoorProcess door(o);
    ASSERT_TRUE(door.WaitFor(kQuestion));
    if (!c.answer.empty()) door.Send(c.answer);
    ASSERT_TRUE(door.WaitFor(kPromptEnd));
    door.Send(c.utf8 ? "v\xc3\xa4xj\xc3\xb6\r" : "v\x84xj\x94\r");
    ASSERT_TRUE(door.WaitFor(kMenuEnd));
    door.Send("c");
    ASSERT_TRUE(door.WaitFor(kPromptEnd));
    EXPECT_EQ(door.Quit(), 0);

    CallerStream cs(true);
    Opening(cs);
    SearchStart(cs, "V\x84XJ\x94", "City");
    PageStart(cs);
    ResultLine(cs, kList[2]);
    SearchPrompt(cs, "Q");
    Closing(cs);
    EXPECT_EQ(door.received(), kQuestion + c.wipe + (c.utf8 ? InUtf8(cs.str()) : cs.str()));
  }
}

}  // namespace
}  // namespace tarvelin::testing
