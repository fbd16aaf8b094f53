// The kit's core towards the caller: colour and text output, key and line input, and the
// minute-by-minute time keeping with its carrier, time-limit and inactivity ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/kit_fixture.h"

namespace tarvelin::doorkit {
namespace {

using testing::EndCodeOf;
using testing::KitFixture;

const std::string kEsc = "\x1b";

// ---- Output -------------------------------------------------------------------------------

TEST(KitOutputTest, ColourTriplesBecomeFourParameterSequences) {
  struct Case {
    std::uint8_t back, fore, blink;
    std::string sequence;
  };
  const std::vector<Case> cases = {
      {0, 14, 0, "[0;1;33;40m"},  // bright: intensity 1, PC yellow 6 is ANSI 3
      {0, 3, 0, "[0;0;36;40m"},   // PC cyan 3 is ANSI 6
      {0, 12, 1, "[1;5;31;40m"},  // bright and blinking; PC red 4 is ANSI 1
      {0, 3, 1, "[0;5;36;40m"},   // blinking, not bright
      {0, 7, 2, "[0;0;37;40m"},   // blink other than 1 is steady
      {1, 15, 0, "[0;1;37;44m"},  // PC blue background is ANSI 4
      {4, 0, 0, "[0;0;30;41m"},  {6, 9, 0, "[0;1;34;43m"},
      {2, 13, 1, "[1;5;35;42m"}, {5, 8, 0, "[0;1;30;45m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sequence);
    KitFixture f;
    f.GoRemote(/*graphics=*/true);
    f.kit.SetColor(c.back, c.fore, c.blink);
    EXPECT_EQ(f.line.sent(), kEsc + c.sequence);
    EXPECT_EQ(f.console.output, kEsc + c.sequence);
    // SetColor leaves the remembered colour alone.
    EXPECT_EQ(f.session().TextFore, 15);

    KitFixture plain;
    plain.GoRemote(/*graphics=*/false);
    plain.kit.SetColor(c.back, c.fore, c.blink);
    EXPECT_EQ(plain.line.sent(), "");
    EXPECT_EQ(plain.console.output, "");
  }
}

struct WriteCase {
  const char* name;
  bool graphics, local;
  std::function<void(DoorKit&)> run;
  std::string to_caller, to_console;
};

TEST(KitOutputTest, WritesSendColourOnlyWhenItChanges) {
  const std::string long255(255, 'x'), long254(254, 'y');
  // Twenty runs of 255 characters in yellow and white by turns, each after its colour's
  // sequence, and no room for a CR LF after the last.
  std::string many_runs;
  for (int i = 0; i < 10; ++i)
    many_runs += kEsc + "[0;1;33;40m" + long255 + kEsc + "[0;1;37;40m" + long255;
  const std::vector<WriteCase> cases = {
      {"same colour twice: one sequence", true, false,
       [](DoorKit& k) {
         k.WriteNoCrLf(0, 15, 0, "a");
         k.WriteNoCrLf(0, 14, 0, "b");
         k.WriteNoCrLf(0, 14, 0, "c");
         k.WriteCrLf(0, 12, 1, "d");
       },
       "a" + kEsc + "[0;1;33;40mbc" + kEsc + "[1;5;31;40md\r\n",
       "a" + kEsc + "[0;1;33;40mbc" + kEsc + "[1;5;31;40md\r\n"},
      {"no graphics: never a sequence", false, false,
       [](DoorKit& k) {
         k.WriteNoCrLf(0, 14, 0, "b");
         k.WriteCrLf(1, 12, 1, "d");
       },
       "bd\r\n", "bd\r\n"},
      {"empty text in a new colour ends the line", true, false,
       [](DoorKit& k) { k.WriteCrLf(0, 7, 0, ""); }, kEsc + "[0;0;37;40m\r\n",
       kEsc + "[0;0;37;40m\r\n"},
      {"clear screen with graphics from another colour", true, false,
       [](DoorKit& k) {
         k.WriteNoCrLf(0, 7, 0, "");
         k.ClearScreen();
       },
       kEsc + "[0;0;37;40m" + kEsc + "[0;1;37;40m" + kEsc + "[2J" + kEsc + "[H",
       kEsc + "[0;0;37;40m" + kEsc + "[0;1;37;40m" + kEsc + "[2J" + kEsc + "[H"},
      // The terminal erases in its current background: before the first colour sequence that
      // is the terminal's own, so the first clear sends the start-up colour first; later
      // clears in that colour send none.
      {"the first clear screen sends the start-up colour, later ones none", true, false,
       [](DoorKit& k) {
         k.ClearScreen();
         k.ClearScreen();
       },
       kEsc + "[0;1;37;40m" + kEsc + "[2J" + kEsc + "[H" + kEsc + "[2J" + kEsc + "[H",
       kEsc + "[0;1;37;40m" + kEsc + "[2J" + kEsc + "[H" + kEsc + "[2J" + kEsc + "[H"},
      {"a clear screen after a colour sequence in bright white sends none", true, false,
       [](DoorKit& k) {
         k.WriteNoCrLf(0, 7, 0, "");
         k.WriteNoCrLf(0, 15, 0, "a");
         k.ClearScreen();
       },
       kEsc + "[0;0;37;40m" + kEsc + "[0;1;37;40ma" + kEsc + "[2J" + kEsc + "[H",
       kEsc + "[0;0;37;40m" + kEsc + "[0;1;37;40ma" + kEsc + "[2J" + kEsc + "[H"},
      {"clear screen without graphics is a form feed", false, false,
       [](DoorKit& k) {
         k.WriteNoCrLf(0, 7, 0, "");
         k.ClearScreen();
       },
       "\f", "\f"},
      {"255 characters leave no room for CR LF", false, false,
       [&](DoorKit& k) { k.WriteCrLf(0, 15, 0, long255); }, long255, long255},
      {"254 characters keep the CR only", false, false,
       [&](DoorKit& k) { k.WriteCrLf(0, 15, 0, long254); }, long254 + "\r", long254 + "\r"},
      {"a bell reaches the caller only", false, false,
       [](DoorKit& k) { k.WriteNoCrLf(0, 15, 0, "a\ab"); }, "a\ab", "ab"},
      {"local mode: the bell on the console, nothing to the line", true, true,
       [](DoorKit& k) {
         k.WriteNoCrLf(0, 15, 0, "a\ab");
         k.WriteCrLf(0, 10, 0, "c");
         k.NewLine();
         k.EraseChar(' ');
         k.ClearScreen();
       },
       "",
       "a\ab" + kEsc + "[0;1;32;40mc\r\n\r\n\b \b" + kEsc + "[0;1;37;40m" + kEsc + "[2J" + kEsc +
           "[H"},
      {"runs in one write: the bytes of one write each", true, false,
       [](DoorKit& k) {
         const ColourRun runs[] = {
             {0, 15, 0, "a"}, {0, 14, 0, "b"}, {0, 14, 0, "c"}, {0, 12, 1, "d"}};
         k.WriteRuns(runs, WriteMode::kCrLf);
       },
       "a" + kEsc + "[0;1;33;40mbc" + kEsc + "[1;5;31;40md\r\n",
       "a" + kEsc + "[0;1;33;40mbc" + kEsc + "[1;5;31;40md\r\n"},
      {"runs: each text cut to 255, the CR LF to the last one's room", false, false,
       [&](DoorKit& k) {
         const std::string long300(300, 'z');
         const ColourRun runs[] = {{0, 15, 0, long300}, {0, 14, 0, long254}};
         k.WriteRuns(runs, WriteMode::kCrLf);
       },
       std::string(255, 'z') + long254 + "\r", std::string(255, 'z') + long254 + "\r"},
      {"runs: more than one piece holds, the same bytes", true, false,
       [&](DoorKit& k) {
         std::vector<ColourRun> runs;
         for (int i = 0; i < 20; ++i)
           runs.push_back({0, static_cast<std::uint8_t>(i % 2 ? 15 : 14), 0, long255});
         k.WriteRuns(runs, WriteMode::kCrLf);
       },
       many_runs, many_runs},
      {"new line and erase", true, false,
       [](DoorKit& k) {
         k.NewLine();
         k.EraseChar(' ');
       },
       "\r\n\b \b", "\r\n\b \b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitFixture f;
    f.GoRemote(c.graphics);
    f.session().LocalMode = c.local;
    c.run(f.kit);
    EXPECT_EQ(f.line.sent(), c.to_caller);
    EXPECT_EQ(f.console.output, c.to_console);
  }
}

// The door's last bytes to a caller with graphics whose line is still up: SGR 0, on the line
// only (the sysop's screen is the door's own); the next write then sends its colour again.
TEST(KitOutputTest, TheCallersAttributesAreResetAtTheEnd) {
  const std::string kGrey = kEsc + "[0;0;37;40m";
  struct Case {
    const char* name;
    bool graphics, local, carrier, colour_sent;
    std::string to_caller;
  } cases[] = {
      {"graphics", true, false, true, true, kGrey + "\x1b[0m" + kEsc + "[0;1;37;40mx"},
      {"no colour sent yet", true, false, true, false, "x"},
      {"no graphics", false, false, true, true, "x"},
      {"local", true, true, true, true, ""},
      {"hung up", true, false, false, true, kGrey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitFixture f;
    f.GoRemote(c.graphics);
    f.session().LocalMode = c.local;
    if (c.colour_sent) f.kit.WriteNoCrLf(0, 7, 0, "");
    const std::string console_before = f.console.output;
    f.line.set_carrier(c.carrier);
    f.kit.ResetCallerAttributes();
    EXPECT_EQ(f.console.output, console_before);
    if (c.carrier) f.kit.WriteNoCrLf(0, 15, 0, "x");
    EXPECT_EQ(f.line.sent(), c.to_caller);
  }
}

TEST(KitOutputTest, ClearScreenSetsTheConsoleAttributeToLightGrey) {
  KitFixture f;
  f.console.SetTextAttr(0x1E);
  f.kit.ClearScreen();
  EXPECT_EQ(f.console.TextAttr(), 0x07);
}

// ---- Input --------------------------------------------------------------------------------

struct InputCase {
  const char* name;
  std::string remote_keys, local_keys;
  std::string echo;
  TypedCase letters;
  int max_len;
  std::string result, to_caller;
  EmptyEnter empty_enter = EmptyEnter::kEndsTheLine;
};

TEST(KitInputTest, InputLineEditsEchoesAndLimits) {
  constexpr TypedCase kUpper = TypedCase::kUpperCase, kAsTyped = TypedCase::kAsTyped;
  const std::vector<InputCase> cases = {
      {"letters upper-cased", "abc1,\r", "", "", kUpper, 30, "ABC1,", "ABC1,\r\n"},
      {"letters kept", "abC\r", "", "", kAsTyped, 30, "abC", "abC\r\n"},
      {"ignored keys send nothing", "a\x1b\tb\x01\x06\x0e\x0f\x11\x1c\xb0\xff\r", "", "", kAsTyped,
       30, "ab", "ab\r\n"},
      {"erase keys on an empty line do nothing", "\b\x10\x7fx\r", "", "", kAsTyped, 30, "x",
       "x\r\n"},
      {"backspace, 16 and delete erase",
       "ab\bc\x7f\x10"
       "d\r",
       "", "", kAsTyped, 30, "d", "ab\b \bc\b \b\b \bd\r\n"},
      {"a bell at the length limit, erase makes room", "abcd\be\r", "", "", kAsTyped, 3, "abe",
       "abc\a\b \be\r\n"},
      {"LF, BEL and every other control character are never stored",
       "a\n\a\x0b\x0c\x1d\x1e\x1f"
       "b\r",
       "", "", kAsTyped, 30, "ab", "ab\r\n"},
      {"an echo character hides what is typed", "pw\bx\r", "", "*#", kAsTyped, 30, "px",
       "**\b \b*\r\n"},
      {"a two-byte key from the caller is dropped", std::string("\0Aq\r", 4), "", "", kAsTyped, 30,
       "q", "q\r\n"},
      {"a local function key is dropped", "", std::string("\0;z\r", 4), "", kAsTyped, 30, "z",
       "z\r\n"},
      {"MaxLen 0 rings for every character", "ab\r", "", "", kAsTyped, 0, "", "\a\a\r\n"},
      {"the caller's cursor and function keys are one key each and dropped",
       "a\x1b[Ab\x1b[D\x1bOPc\x1b[24~\x1b[H\x1b[V\x1b[1;5C\x1bOtd\r", "", "", kAsTyped, 30, "abcd",
       "abcd\r\n"},
      {"the caller's Delete erases as backspace", "ab\x1b[3~c\r", "", "", kAsTyped, 30, "ac",
       "ab\b \bc\r\n"},
      {"the sysop's Delete erases as backspace", "", std::string("xy\0Sz\r", 6), "", kAsTyped, 30,
       "xz", "xy\b \bz\r\n"},
      // The accented letters of CP437 are kept, from a CP437 terminal too; other bytes from
      // 128 up (box and block characters, Greek, symbols) are not.
      {"a CP437 caller's accented letters are kept, other bytes from 128 up ignored",
       "v\x84xj\x94\xc4\xb3\xe9\xa8\xff\x9a\x9b\xe1\r", "", "", kUpper, 30, "V\x84XJ\x94\x9a\xe1",
       "V\x84XJ\x94\x9a\xe1\r\n"},
      {"Enter on an empty line ends it", "\r", "", "", kUpper, 30, "", "\r\n"},
      {"Enter on an empty line ignored: no echo, the line waits", "\ra\b\r\rq\r", "", "", kUpper,
       30, "Q", "A\b \bQ\r\n", EmptyEnter::kIgnored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitFixture f;
    f.GoRemote();
    f.line.QueueInput(c.remote_keys);
    f.console.QueueKeys(c.local_keys);
    const Text255 typed = f.kit.InputLine(c.echo, c.letters, c.max_len, c.empty_enter);
    EXPECT_EQ(typed.view(), c.result);
    EXPECT_EQ(f.line.sent(), c.to_caller);
    // The local console sees the same, except the bells.
    std::string local = c.to_caller;
    std::erase(local, '\a');
    EXPECT_EQ(f.console.output, local);
  }
}

// A caller whose terminal speaks UTF-8: accented letters typed there are their CP437 letters
// (upper-casing leaves them), a character without one is dropped, and the echo goes back in
// UTF-8.
TEST(KitInputTest, Utf8CallersTypeAccentedLetters) {
  KitFixture f;
  f.GoRemote();
  f.env["TARVELIN_CHARSET"] = "utf-8";
  f.kit.ChooseCallerCharset();
  f.line.QueueInput("v\xc3\xa4xj\xc3\xb6 \xe2\x82\xac\xc3\x9f\xc3\r");
  EXPECT_EQ(f.kit.InputLine("", TypedCase::kUpperCase, 30).view(), "V\x84XJ\x94 \xe1");
  EXPECT_EQ(f.line.sent(), "V\xc3\xa4XJ\xc3\xb6 \xc3\x9f\r\n");
  EXPECT_EQ(f.console.output, "V\x84XJ\x94 \xe1\r\n");
}

// A lone ESC from the caller is the Esc key once its short time is up; an ESC whose sequence
// comes in pieces within that time is the key of the sequence.
TEST(KitInputTest, TheCallersLoneEscIsSettledByATimeout) {
  KitFixture f;
  f.GoRemote();
  f.line.QueueInput("\x1b");
  EXPECT_EQ(f.kit.GetKey(), 27);
  EXPECT_FALSE(f.session().ExtendedKey);
  EXPECT_GE(f.clock.elapsed_ms(), 250);
  EXPECT_LE(f.clock.elapsed_ms(), 260);

  KitFixture g;
  g.GoRemote();
  g.line.QueueInput("\x1b[");
  g.waiter.on_wait = [&](int timeout_ms) {
    g.clock.Advance(std::min(timeout_ms, 100));
    if (g.waiter.waits == 2) g.line.QueueInput("6~");
  };
  EXPECT_EQ(g.kit.GetKey(), 81);  // PgDn
  EXPECT_TRUE(g.session().ExtendedKey);
}

// TARVELIN_CHARSET=auto asks the caller's terminal once, with graphics on: a two-byte UTF-8
// character between two cursor position requests; one column moved is UTF-8, two (or no
// answer within 400 ms) CP437. The glyphs are wiped, and a key typed meanwhile is kept.
TEST(KitCharsetTest, AutoAsksTheCallersTerminal) {
  const std::string kAsk = "\x1b[6n\xc3\xa9\x1b[6n";
  const std::string kWipe = "\x1b[5;10H  \x1b[5;10H";
  struct Case {
    const char* name;
    bool graphics;
    std::string answer;  // sent by the terminal at the door's first wait
    bool utf8;
    std::string asked;   // what the question sends
    std::string key;     // the first key read afterwards
    std::string choice;  // what the door log is given
  };
  const std::vector<Case> cases = {
      {"one column: UTF-8", true, "\x1b[5;10R\x1b[5;11R", true, kAsk + kWipe, "",
       "UTF-8 (auto: the cursor moved 1 column)"},
      {"two columns: CP437", true, "\x1b[5;10R\x1b[5;12R", false, kAsk + kWipe, "",
       "CP437 (auto: the cursor moved 2 columns)"},
      {"a key typed before the answer", true, "q\x1b[5;10R\x1b[5;11R", true, kAsk + kWipe, "q",
       "UTF-8 (auto: the cursor moved 1 column)"},
      {"no answer: CP437", true, "", false, kAsk + "\b\b  \b\b", "",
       "CP437 (auto: no answer within 0.4 s)"},
      {"one answer only: CP437", true, "\x1b[5;10R", false, kAsk + "\b\b  \b\b", "",
       "CP437 (auto: one answer only within 0.4 s)"},
      {"without graphics nothing is asked", false, "\x1b[5;10R\x1b[5;11R", false, "", "",
       "CP437 (auto: not asked: no ANSI graphics)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitFixture f;
    f.GoRemote(c.graphics);
    f.env["TARVELIN_CHARSET"] = "auto";
    f.waiter.on_wait = [&](int timeout_ms) {
      if (f.waiter.waits == 1) f.line.QueueInput(c.answer);
      f.clock.Advance(timeout_ms < 0 ? 1 : timeout_ms);
    };
    f.kit.ChooseCallerCharset();
    EXPECT_EQ(f.line.sent(), c.asked);
    EXPECT_EQ(f.session().CallerUtf8, c.utf8);
    EXPECT_EQ(f.session().CharsetChoice, c.choice);
    EXPECT_LE(f.clock.elapsed_ms(), 400);
    EXPECT_EQ(f.console.output, "");  // the question is the line's alone
    f.kit.WriteNoCrLf(0, 15, 0, "\xC4");
    EXPECT_EQ(f.line.sent(), c.asked + (c.utf8 ? "\xE2\x94\x80" : "\xC4"));
    if (!c.key.empty()) {
      EXPECT_EQ(f.kit.GetKey(), c.key[0]);
    } else {
      f.line.QueueInput("k");
      EXPECT_EQ(f.kit.GetKey(), 'k');  // the answers left no key behind
    }
  }
}

TEST(KitInputTest, TheEchoUsesTheRememberedColour) {
  KitFixture f;
  f.GoRemote(/*graphics=*/true);
  f.kit.WriteNoCrLf(0, 11, 0, ">");
  f.line.QueueInput("ab\r");
  f.kit.InputLine("", TypedCase::kUpperCase, 30);
  EXPECT_EQ(f.line.sent(), kEsc + "[0;1;36;40m>AB\r\n");
}

TEST(KitInputTest, GetKeyTakesTheLocalKeyFirst) {
  KitFixture f;
  f.GoRemote();
  f.line.QueueInput("R");
  f.console.QueueKeys("L");
  EXPECT_EQ(f.kit.GetKey(), 'L');
  EXPECT_FALSE(f.session().ExtendedKey);
  EXPECT_EQ(f.kit.GetKey(), 'R');
  EXPECT_FALSE(f.session().ExtendedKey);
  EXPECT_EQ(f.line.sent(), "");  // keys are not echoed
  EXPECT_EQ(f.console.output, "");
}

TEST(KitInputTest, TwoByteKeysFromEitherSide) {
  KitFixture f;
  f.GoRemote();
  f.line.QueueInput(std::string("\0A", 2));
  EXPECT_EQ(f.kit.GetKey(), 'A');
  EXPECT_TRUE(f.session().ExtendedKey);
  f.console.QueueKeys(std::string("\0;", 2));
  EXPECT_EQ(f.kit.GetKey(), ';');
  EXPECT_TRUE(f.session().ExtendedKey);
  f.line.QueueInput("b");
  EXPECT_EQ(f.kit.GetKey(), 'b');
  EXPECT_FALSE(f.session().ExtendedKey);
}

TEST(KitInputTest, AKeyArrivingDuringTheWaitEndsIt) {
  KitFixture f;
  f.GoRemote();
  f.waiter.on_wait = [&](int timeout_ms) {
    f.clock.Advance(timeout_ms);
    if (f.waiter.waits == 3) f.line.QueueInput("k");
  };
  EXPECT_EQ(f.kit.GetKey(), 'k');
  EXPECT_EQ(f.waiter.waits, 3);
}

TEST(KitInputTest, PauseForKeyWipesItsPrompt) {
  struct Case {
    std::string prompt;
    std::uint8_t fore;
    std::string key, to_caller;
  };
  const std::vector<Case> cases = {
      {"Press", 14, "x", kEsc + "[0;1;33;40mPress\b \b\b \b\b \b\b \b\b \b"},
      {"Go", 15, std::string("\0D", 2), "Go\b \b\b \b"},  // a two-byte key goes on too
      {"", 14, "x", kEsc + "[0;1;33;40m"},                // an empty prompt: the colour only
      {"", 15, "x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt + "/" + std::to_string(c.fore));
    KitFixture f;
    f.GoRemote(/*graphics=*/true);
    f.line.QueueInput(c.key);
    f.kit.PauseForKey(c.prompt, c.fore);
    EXPECT_EQ(f.line.sent(), c.to_caller);
    EXPECT_EQ(f.console.output, c.to_caller);
    EXPECT_FALSE(f.line.has_input());
  }
}

// ---- Remote line -------------------------------------------------------------------------

// A line that notes every wait for an empty output buffer as "|" among the characters.
class WaitNotingLine final : public platform::Line {
 public:
  void Transmit(std::uint8_t ch) override { log.push_back(static_cast<char>(ch)); }
  void WaitOutputEmpty() override { log.push_back('|'); }
  std::uint8_t Receive() override { return 0; }
  std::uint16_t Status() override { return platform::kStatusOutputEmpty; }
  bool Carrier() override { return true; }
  void Release() override {}
  std::string log;
};

TEST(KitLineTest, WithoutBufferingEveryCharacterWaitsForAnEmptyOutputBuffer) {
  for (const bool buffered : {false, true}) {
    SCOPED_TRACE(buffered);
    KitFixture f;
    f.GoRemote();
    WaitNotingLine line;
    f.kit.UseLine(&line);
    f.session().BufferedOutput = buffered;
    f.kit.WriteCrLf(0, 15, 0, "ab");
    f.kit.EraseChar(' ');
    EXPECT_EQ(line.log, buffered ? "ab\r\n\b \b" : "|a|b|\r|\n|\b| |\b");
  }
}

// ---- Time keeping -------------------------------------------------------------------------

TEST(KitTimeTest, MinutesAreChargedAtEachChangeOfMinute) {
  KitFixture f;
  f.GoRemote(false, 10);
  f.session().LastMinuteOfDay = 0;  // as the session start leaves it
  f.clock.SetTime(12, 30, 59);
  f.kit.SessionTick();
  EXPECT_EQ(f.session().MinutesLeft, 9);  // the first tick charges at once
  f.clock.Advance(999);
  f.kit.SessionTick();
  EXPECT_EQ(f.session().MinutesLeft, 9);
  f.clock.Advance(1);  // 12:31:00
  f.kit.SessionTick();
  EXPECT_EQ(f.session().MinutesLeft, 8);
  f.clock.Advance(3 * 3600 * 1000);  // a long silence costs one minute
  f.kit.SessionTick();
  EXPECT_EQ(f.session().MinutesLeft, 7);
}

// The time is read again only when the clock's cheap second mark has moved, or when the last
// reading was in the last second of its minute: the coarse mark lags the time by a little, so
// a minute that changes while the mark still shows second 59 is charged at once all the same.
TEST(KitTimeTest, TheTimeIsReadAgainOnlyWhenTheMinuteMayHaveChanged) {
  KitFixture f;
  f.GoRemote(false, 10);
  f.session().LastMinuteOfDay = 0;
  f.clock.SetSecondMark(1000);
  f.clock.SetTime(12, 30, 10);
  f.kit.SessionTick();
  EXPECT_EQ(f.session().MinutesLeft, 9);
  const int reads = f.clock.now_reads();
  for (int i = 0; i < 3; ++i) f.kit.SessionTick();
  EXPECT_EQ(f.clock.now_reads(), reads);  // same mark, second 10: not read again

  f.clock.SetSecondMark(1049);
  f.clock.SetTime(12, 30, 59);
  f.kit.SessionTick();
  EXPECT_EQ(f.clock.now_reads(), reads + 1);  // the mark moved
  f.kit.SessionTick();
  EXPECT_EQ(f.clock.now_reads(), reads + 2);  // second 59: read every time
  f.clock.Advance(1000);                      // 12:31:00, the mark still lagging at 1049
  f.kit.SessionTick();
  EXPECT_EQ(f.session().MinutesLeft, 8);
  f.kit.SessionTick();
  EXPECT_EQ(f.clock.now_reads(), reads + 3);  // second 0 with the same mark: not again
}

TEST(KitTimeTest, TheLastMinuteEndsBeforeAnythingReachesTheCaller) {
  for (std::int16_t minutes : std::initializer_list<std::int16_t>{1, 0, -5, INT16_MIN}) {
    SCOPED_TRACE(minutes);
    KitFixture f;
    f.GoRemote(false, minutes);
    f.session().LastMinuteOfDay = 0;
    EXPECT_EQ(EndCodeOf([&] { f.kit.WriteCrLf(0, 15, 0, "Hello"); }), 2);
    EXPECT_EQ(f.line.sent(), "");
    EXPECT_EQ(f.console.output, "");
  }
}

TEST(KitTimeTest, LostCarrierEndsWithCode1) {
  KitFixture f;
  f.GoRemote();
  f.line.DropCarrierAfter(3);
  EXPECT_EQ(EndCodeOf([&] {
              f.kit.WriteCrLf(0, 15, 0, "first");
              f.kit.WriteCrLf(0, 15, 0, "second");
            }),
            1);
  // The write that lost the carrier ends at its closing tick; the next sends nothing.
  EXPECT_EQ(f.line.sent(), "first\r\n");
}

TEST(KitTimeTest, LocalModeChargesNothingWhileWaiting) {
  KitFixture f;
  f.session().MinutesLeft = 10;
  f.waiter.on_wait = [&](int) {
    f.clock.Advance(60 * 1000);
    if (f.waiter.waits == 61) f.console.QueueKeys("k");
  };
  EXPECT_EQ(f.kit.GetKey(), 'k');
  EXPECT_EQ(f.waiter.waits, 61);
  EXPECT_EQ(f.session().MinutesLeft, 10);
}

// The inactivity countdown runs at every wait for a key: at a prompt, in a line being typed,
// and for the second byte of a two-byte key. Each wait ends at the next change of minute, so the
// bell comes at the fourth and the end (exit code 3) at the fifth.
TEST(KitTimeTest, InactivityWarnsAtTheFourthMinuteAndEndsAtTheFifth) {
  struct Case {
    const char* name;
    std::string keys;  // what the caller sent before falling silent
    bool input_line;   // waiting in InputLine rather than for one key
  };
  const Case cases[] = {
      {"at a prompt", "", false},
      {"after the first byte of a two-byte key", std::string("\0", 1), false},
      {"in the middle of a typed line", "ab", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitFixture f;
    f.GoRemote(false, 60);
    f.line.QueueInput(c.keys);
    std::vector<std::string> sent_at_wait;
    const std::string echo = c.input_line ? c.keys : "";
    f.waiter.on_wait = [&](int timeout_ms) {
      sent_at_wait.push_back(f.line.sent());
      f.clock.Advance(timeout_ms);
    };
    EXPECT_EQ(EndCodeOf([&] {
                if (c.input_line) {
                  f.kit.InputLine("", TypedCase::kAsTyped, 30);
                } else {
                  f.kit.GetKey();
                }
              }),
              3);
    EXPECT_EQ(sent_at_wait, (std::vector<std::string>{echo, echo, echo, echo, echo + "\a"}));
    EXPECT_EQ(f.line.sent(), echo + "\a\a\a\a");
    EXPECT_EQ(f.console.delays, std::vector<int>{1000});
    EXPECT_EQ(f.session().MinutesLeft, 55);
  }
}

// A key resets the count: a caller who types once every four minutes is never ended.
TEST(KitTimeTest, AKeyStartsTheInactivityCountAgain) {
  KitFixture f;
  f.GoRemote(false, 60);
  f.waiter.on_wait = [&](int timeout_ms) {
    f.clock.Advance(timeout_ms);
    if (f.waiter.waits % 4 == 0) f.line.QueueInput("k");
  };
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f.kit.GetKey(), 'k');
  EXPECT_EQ(f.session().MinutesLeft, 20);
  EXPECT_EQ(f.line.sent(), std::string(10, '\a'));  // a bell at each fourth minute, no end
}

TEST(KitTimeTest, TimeIsCheckedBeforeInactivity) {
  KitFixture f;
  f.GoRemote(false, 5);
  f.line.QueueInput(std::string("\0", 1));
  EXPECT_EQ(EndCodeOf([&] { f.kit.GetKey(); }), 2);
  EXPECT_EQ(f.line.sent(), "\a");  // the warning came; the end is the time limit's
  EXPECT_TRUE(f.console.delays.empty());
}

TEST(KitTimeTest, OutbuffOnInAnyCaseBuffersOutput) {
  struct Case {
    const char* value;
    bool buffered;
  };
  for (const auto& c : std::vector<Case>{{"ON", true},
                                         {"on", true},
                                         {"oN", true},
                                         {"", false},
                                         {"ON ", false},
                                         {"OFF", false},
                                         {nullptr, false}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    KitFixture f;
    if (c.value) f.env["OUTBUFF"] = c.value;
    f.kit.DoorKitStart();
    EXPECT_EQ(f.session().BufferedOutput, c.buffered);
  }
}

// The start-up gives every field of the table its value, whatever the field held before.
TEST(KitTimeTest, StartValues) {
  KitFixture f;
  DoorSession& s = f.session();
  s.ExitInfoPath = "x";
  s.ExitPath = "x";
  s.QuickBbsTrailer = "x";
  s.ExitInfoConverted = true;
  s.MinutesLeft = 9;
  s.LastMinuteOfDay = 9;
  s.GraphicsMode = true;
  s.LocalMode = false;
  s.PageLength = 9;
  s.NodeChar = '9';
  s.TextBack = s.TextFore = s.TextBlink = 9;
  s.ComPort = 3;
  s.InactivityLimit = 9;
  s.ExtendedKey = true;
  s.WaitingForKey = true;
  s.IdleCountdown = 9;
  s.StartDate = "x";
  s.StartTime = "x";
  f.clock.SetTime(9, 5, 0);

  f.kit.DoorKitStart();
  EXPECT_EQ(s.ExitInfoPath.view(), "");
  EXPECT_EQ(s.ExitPath.view(), "");
  EXPECT_EQ(s.QuickBbsTrailer.view(), "TOP");
  EXPECT_FALSE(s.ExitInfoConverted);
  EXPECT_EQ(s.MinutesLeft, 0);
  EXPECT_EQ(s.LastMinuteOfDay, 0);
  EXPECT_FALSE(s.GraphicsMode);
  EXPECT_TRUE(s.LocalMode);
  EXPECT_EQ(s.PageLength, 24);
  EXPECT_EQ(s.NodeChar, '1');
  EXPECT_EQ(s.TextBack, 0);
  EXPECT_EQ(s.TextFore, 15);
  EXPECT_EQ(s.TextBlink, 0);
  EXPECT_EQ(s.ComPort, 0);
  EXPECT_EQ(s.InactivityLimit, 5);
  EXPECT_FALSE(s.ExtendedKey);
  EXPECT_FALSE(s.WaitingForKey);
  EXPECT_EQ(s.IdleCountdown, 0);
  EXPECT_EQ(s.StartDate.view(), "Wed, Jan 5, 1994");
  EXPECT_EQ(s.StartTime.view(), "09:05:00");
  EXPECT_FALSE(s.BufferedOutput);
}

}  // namespace
}  // namespace tarvelin::doorkit
