#include "app/visitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/console_expect.h"
#include "support/fault_injector.h"
#include "support/kit_fixture.h"
#include "support/temp_dir.h"

namespace tarvelin::app {
namespace {

using testing::EndCodeOf;
using testing::KitFixture;
using testing::TempDir;

const std::string kEsc = "\x1b";

// A caller record with recognisable bytes: security 10 at 373, flags 00100110, 0, 255, 0x0F.
std::string CallerFile(std::size_t size = 476) {
  std::string b(size, '\0');
  // The cast keeps the low byte of i * 11 + 5. As 11 is odd, the values repeat only after 256
  // bytes, so a shifted or overwritten byte shows when whole files are compared.
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<char>(i * 11 + 5);
  // The length 4 is given because the second flag byte is zero and would otherwise end the
  // literal. 0x26 has bits 1, 2 and 5 set, which are flags 2, 3 and 6.
  b.replace(361, 4, std::string("\x26\x00\xFF\x0F", 4));
  b[373] = 10;
  b[374] = 0;
  return b;
}

// The second to fourth numbers are zone, net and node. The first two entries share net 100 but
// differ in zone and node, so 2:100/200 matches neither although its parts all occur. The last
// entry decides what address_text() holds after a full scan.
std::vector<NodelistEntry> Nodelist() {
  return {
      {0, 1, 100, 200, "Home BBS", "Gent", "32-9-1", 9600, 0},
      {0, 2, 100, 201, "Far BBS", "Wien", "43-1-2", 2400, 0},
      {0, 21, 1, 100, "Zone 21", "Nowhere", "-", 300, 0},
      {0, 1, 250, 100, "Last BBS", "Brugge", "32-50-3", 14400, 0},
  };
}

// An application on the fake kit with its files in a scratch directory.
struct VisitorRig {
  explicit VisitorRig(const std::string& exitinfo = CallerFile(),
                      const std::vector<NodelistEntry>& nodes = Nodelist()) {
    // Both files have to exist before OpenNodelist below.
    dir.Write("QNL_DAT.BBS", EncodeNodelist(nodes));
    dir.Write("EXITINFO.BBS", exitinfo);
    // The separator is part of the setting: ReadCallerRecord appends EXITINFO.BBS directly to it.
    app.config().QuickBbsPath = dir.path() + "/";
    app.config().NodelistPath = dir.path() + "/";
    app.config().VisitorSecurity = "50";
    // Over the flags of CallerFile, 26 00 FF 0F in hex, these masks give 07 FF 00 0F. In the
    // first, X sets bits 0 and 2, n keeps bit 1 set and bit 4 clear, and the dashes clear bits 3,
    // 5, 6 and 7.
    const char* masks[4] = {"XnX-n---", "XXXXXXXX", "--------", "nnnnnnnn"};
    for (std::size_t i = 0; i < 4; ++i) app.config().VisitorFlags[i] = masks[i];
    app.OpenNodelist();
  }
  // The visitor mode on the rig's configuration and nodelist, for the address given.
  VisitorMode& Visit(std::string_view address) {
    // A second call replaces the mode, and with it the record read so far and its open file. Visit
    // therefore comes before ReadCallerRecord in a test.
    visitor_.emplace(f.kit, app.config(), app.nodelist(), address);
    return *visitor_;
  }
  // Built on first use with an empty address and then kept, so that a record read through it is
  // still there for the next step. The empty address appears only in the message and the log call;
  // LookUpAddress takes its own.
  VisitorMode& visitor() { return visitor_ ? *visitor_ : Visit(""); }

  TempDir dir;
  KitFixture f;
  Application app{f.kit};

 private:
  // Declared last and so destroyed first: the mode holds references into the kit and the
  // application above.
  std::optional<VisitorMode> visitor_;
};

TEST(VisitorTest, AddressesAreComparedAsTextsWithZoneOneByDefault) {
  struct Case {
    std::string address;
    bool found;
  };
  // Only an address without any colon gets "1:" in front. "100/200" becomes "1:100/200" and is
  // found, while ":100/200" and "1:21:1/100" are compared as they stand. A leading zero, a point
  // number or a space makes a different text even where the numbers agree.
  const std::vector<Case> cases = {
      {"1:100/200", true},   {"100/200", true},   {"2:100/201", true},   {"2:100/200", false},
      {"100/201", false},    {"21:1/100", true},  {"1:100/0200", false}, {"1:100/200.0", false},
      {"1:21:1/100", false}, {":100/200", false}, {"100:200", false},    {"1:1", false},
      {"1:100/200 ", false}, {"", false},         {"1", false},          {"1:250/100", true},
      {" 1:100/200", false},
  };
  VisitorRig rig;
  // One mode serves the whole table, so this also relies on LookUpAddress rewinding the nodelist
  // and starting with a fresh result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(rig.visitor().LookUpAddress(c.address), c.found);
    // The whole list is read: the text ends as the last record's address.
    EXPECT_EQ(rig.visitor().address_text(), "1:250/100");
  }
}

TEST(VisitorTest, FoundTellsTheCallerThenUpdatesAfterTheKey) {
  VisitorRig rig;
  rig.f.GoRemote(/*graphics=*/true);
  rig.Visit("100/200");
  rig.visitor().ReadCallerRecord();
  ASSERT_TRUE(rig.visitor().LookUpAddress("100/200"));
  // Queued beforehand, because the report pauses for a key before it applies the rights.
  rig.f.line.QueueInput("x");
  rig.visitor().ReportVisitorResult(true);
  // A colour sequence is expected only where the colour changes: the second light blue line
  // follows the first without one.
  EXPECT_EQ(
      rig.f.line.sent(), "\r\n" + kEsc + "[0;1;34;40mYour Net/Node number " + kEsc +
                             "[0;1;36;40m100/200" + kEsc +
                             "[0;1;34;40m has been found!\r\n"
                             "Your flag and/or security is now update as a visiting Sysop\r\n"
                             "\r\n" +
                             kEsc + "[0;1;37;40mPress a key to continue" + [] {
                               std::string e;
                               // The prompt is 23 characters long; backspace, space, backspace
                               // wipes one of them.
                               for (int i = 0; i < 23; ++i) e += "\b \b";
                               return e;
                             }());
  rig.visitor().CloseCallerRecord();
  std::string expected = CallerFile();
  expected[373] = 50;
  // The result of the rig's four masks; together with the level at 373 these are the only bytes
  // that may differ from the file as it was.
  expected.replace(361, 4, std::string("\x07\xFF\x00\x0F", 4));
  EXPECT_EQ(rig.dir.Read("EXITINFO.BBS"), expected);
}

TEST(VisitorTest, NotFoundTellsHowToAskAndChangesNothing) {
  VisitorRig rig;
  rig.f.GoRemote(/*graphics=*/false);
  rig.Visit("2:100/200");
  rig.visitor().ReadCallerRecord();
  rig.f.line.QueueInput("x");
  {
    // Without a number the injector only records the operations. It starts after the caller's
    // record was read, so the list covers just the lookup and the report.
    testing::FaultInjector watch;
    rig.visitor().ReportVisitorResult(rig.visitor().LookUpAddress("2:100/200"));
    for (const auto& op : watch.ops) EXPECT_NE(op, "write");
  }
  std::string erase;
  for (int i = 0; i < 23; ++i) erase += "\b \b";
  EXPECT_EQ(rig.f.line.sent(),
            "\r\nYour Net/Node number 2:100/200 has not been found!\r\n"
            "If you want to get your flag and/or security as a visiting SysOp\r\n"
            "Please leave a message to the SysOp and give more information\r\n"
            "about your BBS. Phone number,etc...\r\n"
            "\r\nPress a key to continue" +
                erase);
  EXPECT_EQ(rig.dir.Read("EXITINFO.BBS"), CallerFile());
}

TEST(VisitorTest, AnAddressListedTwiceIsUpdatedOnce) {
  auto nodes = Nodelist();
  // The home entry now stands first and last. LookUpAddress folds both matches into one bool, so
  // the rights are applied by a single call.
  nodes.push_back(nodes[0]);
  VisitorRig rig(CallerFile(), nodes);
  rig.f.GoRemote();
  rig.visitor().ReadCallerRecord();
  rig.f.line.QueueInput("x");
  testing::FaultInjector watch;
  rig.visitor().ReportVisitorResult(rig.visitor().LookUpAddress("1:100/200"));
  // The nodelist is read in blocks; the caller's record is positioned and written once.
  std::vector<std::string> writes;
  for (const auto& op : watch.ops)
    if (op == "write") writes.push_back(op);
  EXPECT_EQ(writes.size(), 1u);
  EXPECT_EQ(rig.dir.Read("EXITINFO.BBS")[373], 50);
}

TEST(VisitorTest, FlagMasks) {
  struct Case {
    std::string mask;
    std::uint8_t before, after;
  };
  // A mask reads from the left starting at bit 0, the binary literals from the right. "Xn" over
  // 11110000 sets bit 0, keeps bit 1 clear and leaves bits 2 to 7 alone, which gives 11110001.
  const std::vector<Case> cases = {
      {"XnX-n---", 0b00100110, 0b00000111},
      {"XXXXXXXX", 0b00100110, 0xFF},
      {"xxxxxxxx", 0x00, 0xFF},
      {"--------", 0b10100110, 0x00},
      {"nnnnnnnn", 0b10100110, 0b10100110},
      {"ABCDEFGH", 0xFF, 0x00},        // only X, x and n mean something
      {"Xn", 0b11110000, 0b11110001},  // beyond a short mask the flags are kept
      {"", 0b01010101, 0b01010101},
      {"-", 0b11111111, 0b11111110},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    VisitorRig rig;
    rig.visitor().ReadCallerRecord();
    for (int set = 0; set < 4; ++set) {
      rig.visitor().caller_record().SetFlags(set, c.before);
      // Set 2 gets a mask that keeps everything, so a mask applied to the wrong set would show.
      // The change reaches the mode because it refers to the configuration instead of copying it.
      rig.app.config().VisitorFlags[static_cast<std::size_t>(set)] = set == 2 ? "nnnnnnnn" : c.mask;
    }
    rig.visitor().ApplyFlagMasks();
    EXPECT_EQ(rig.visitor().caller_record().Flags(0), c.after);
    EXPECT_EQ(rig.visitor().caller_record().Flags(1), c.after);
    EXPECT_EQ(rig.visitor().caller_record().Flags(2), c.before);
    EXPECT_EQ(rig.visitor().caller_record().Flags(3), c.after);
  }
}

// The caller's level becomes the higher of its own and the configured one: a visiting sysop
// is never demoted.
TEST(VisitorTest, SecurityLevelSetting) {
  struct Case {
    std::string setting;
    std::uint16_t caller;
    int security;  // -1: not a number
  };
  // A leading space, a plus sign and a $ for hexadecimal are accepted, so "$F" is 15; a trailing
  // space is not. "-0" passes because its value is not below zero. The last row needs an unsigned
  // comparison: read as a signed 16-bit number, 65535 would be -1 and would be replaced by 0.
  const std::vector<Case> cases = {
      {"5", 0, 5},      {" 5", 0, 5},   {"99", 0, 99},  {"-1", 0, -1},       {"-9", 0, -1},
      {"+7", 0, 7},     {"-0", 0, 0},   {"$F", 0, 15},  {"5 ", 0, -1},       {"", 0, -1},
      {"a", 0, -1},     {"-", 0, -1},   {"$", 0, -1},   {"0", 0, 0},         {"5", 10, 10},
      {"50", 100, 100}, {"50", 50, 50}, {"99", 20, 99}, {"0", 65535, 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.setting + "\" over " + std::to_string(c.caller));
    VisitorRig rig;
    rig.visitor().ReadCallerRecord();
    rig.visitor().caller_record().SetSecurity(c.caller);
    rig.app.config().VisitorSecurity = c.setting;
    const int code = EndCodeOf([&] { rig.visitor().SetVisitorSecurity(); });
    if (c.security >= 0) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(rig.visitor().caller_record().Security(), c.security);
      EXPECT_EQ(rig.f.console.output, "");
    } else {
      EXPECT_EQ(code, 0);
      // The program ends before the level is touched, so the copy in memory still has the caller's
      // own.
      EXPECT_EQ(rig.visitor().caller_record().Security(), c.caller);
      EXPECT_EQ(rig.f.console.output,
                "\aInvalid caracter in security level. Please check TARVELIN.CFG\r\n");
      EXPECT_EQ(rig.f.console.clears, 1);
      // 12 is light red on black.
      EXPECT_EQ(rig.f.console.TextAttr(), 12);
    }
  }
}

TEST(VisitorTest, AnInvalidSecurityLevelWritesNothing) {
  VisitorRig rig;
  rig.f.GoRemote();
  rig.app.config().VisitorSecurity = "5 ";
  rig.Visit("1:100/200");
  rig.visitor().ReadCallerRecord();
  rig.f.line.QueueInput("x");
  // The refusal comes after the key, inside ApplyVisitorRights. The level is checked there before
  // the masks and the write, so ending at that point leaves the file as it was.
  EXPECT_EQ(EndCodeOf([&] {
              rig.visitor().ReportVisitorResult(rig.visitor().LookUpAddress("1:100/200"));
            }),
            0);
  EXPECT_EQ(rig.dir.Read("EXITINFO.BBS"), CallerFile());
  // The caller saw the found message and the prompt, nothing more; the message is the
  // sysop's only.
  std::string erase;
  for (int i = 0; i < 23; ++i) erase += "\b \b";
  EXPECT_EQ(rig.f.line.sent(),
            "\r\nYour Net/Node number 1:100/200 has been found!\r\n"
            "Your flag and/or security is now update as a visiting Sysop\r\n"
            "\r\nPress a key to continue" +
                erase);
}

// Both messages come after standard output was rebound: the line shows in the stream's own
// colour, the console library's colour (set to light red, keeping the background, steady)
// only fills what it clears. The order tells in the fill: the not-found message clears first,
// the security message sets the colour first.
TEST(VisitorTest, StartupMessagesOnTheLocalScreen) {
  struct Case {
    const char* name;
    std::function<void(Application&, VisitorMode&)> setup, run;
    std::string line;
    std::uint8_t fill;
  };
  const std::vector<Case> cases = {
      {"exitinfo not found",
       [](Application& app, VisitorMode&) {
         app.config().QuickBbsPath = app.config().NodelistPath.view().substr(
             0, app.config().NodelistPath.size() - 1);  // EXITINFO.BBS glued to the name
       },
       [](Application&, VisitorMode& visitor) { visitor.ReadCallerRecord(); },
       "EXITINFO.BBS not found!  Please check the QuickBBS Path in your TARVELIN.CFG file.", 0x9E},
      {"security not a number",
       [](Application& app, VisitorMode& visitor) {
         visitor.ReadCallerRecord();
         app.config().VisitorSecurity = "x";
       },
       [](Application&, VisitorMode& visitor) { visitor.SetVisitorSecurity(); },
       "Invalid caracter in security level. Please check TARVELIN.CFG", 0x1C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VisitorRig rig;
    // Setup runs before the colour and the rebinding below, so only the failing step itself acts
    // on the prepared screen.
    c.setup(rig.app, rig.visitor());
    rig.f.console.SetTextAttr(0x9E);  // blinking yellow on blue
    rig.f.console.RebindStandardOutput();
    EXPECT_EQ(EndCodeOf([&] { c.run(rig.app, rig.visitor()); }), 0);
    EXPECT_EQ(rig.f.console.output, "\a" + c.line + "\r\n");
    EXPECT_EQ(rig.f.console.clears, 1);
    // Both cases end in 0x1C, light red on the blue background with blinking off; only the fill of
    // the cleared screen tells their order apart.
    EXPECT_EQ(rig.f.console.TextAttr(), 0x1C);
    // The longer line wraps at column 80.
    const std::string first_row = c.line.substr(0, 80);
    const std::string second_row = c.line.size() > 80 ? c.line.substr(80) : "";
    std::vector<platform::testing::AttrRun> runs = {
        {1, 1, static_cast<int>(first_row.size()), 0x07}};
    if (!second_row.empty()) runs.push_back({2, 1, static_cast<int>(second_row.size()), 0x07});
    EXPECT_EQ(rig.f.console.screen().DumpText(),
              platform::testing::ExpectedText({{1, first_row}, {2, second_row}}));
    EXPECT_EQ(rig.f.console.screen().DumpAttributes(),
              platform::testing::ExpectedAttributes(c.fill, runs));
    EXPECT_EQ(rig.f.line.sent(), "");
  }
}

TEST(VisitorTest, ALongerFileKeepsItsTail) {
  // Longer than the 476 bytes that are rewritten, so the comparison below covers the bytes from
  // 476 on as well.
  const std::string linux_layout = CallerFile(903);
  VisitorRig rig(linux_layout);
  rig.visitor().ReadCallerRecord();
  rig.visitor().ApplyVisitorRights();
  rig.visitor().CloseCallerRecord();
  std::string expected = linux_layout;
  expected[373] = 50;
  expected.replace(361, 4, std::string("\x07\xFF\x00\x0F", 4));
  EXPECT_EQ(rig.dir.Read("EXITINFO.BBS"), expected);
}

TEST(VisitorTest, AFailingWriteLeavesTheRecordWholeAndEndsWithItsError) {
  for (int n = 1; n <= 2; ++n) {  // the positioning and the write
    VisitorRig rig;
    rig.visitor().ReadCallerRecord();
    int code;
    std::string failed;
    {
      // Created after the record was read, so the count starts at WriteCallerRecord: 1 fails the
      // seek, 2 the write. The block ends the injection before the file is read back, and the name
      // of the failed operation is copied out first.
      testing::FaultInjector fault(n);
      code = EndCodeOf([&] { rig.visitor().ApplyVisitorRights(); });
      failed = fault.failed_op;
    }
    SCOPED_TRACE(failed);
    EXPECT_EQ(code, testing::IoErrorForEio(failed));
    EXPECT_EQ(rig.dir.Read("EXITINFO.BBS"), CallerFile());
  }
}

// A BBS that writes the 644-byte layout gets it back with the new security and flags.
TEST(VisitorTest, RoundTripThroughTheLongLayout) {
  std::string qb(644, '\0');
  for (std::size_t i = 0; i < qb.size(); ++i) qb[i] = static_cast<char>(i * 3 + 1);
  qb.replace(361, 4, std::string("\x26\x00\xFF\x0F", 4));
  qb[373] = 10;
  qb[374] = 0;
  qb[420] = 2;
  qb[426] = 1;
  qb[635] = 3;
  VisitorRig rig(qb);
  rig.dir.Write("DORINFO1.DEF",
                "1\r\n2\r\n3\r\nCOM1\r\n2400\r\n6\r\nA\r\nB\r\nC\r\n0\r\n5\r\n60\r\n");
  rig.f.kit.UseLine(&rig.f.line);
  rig.f.kit.StartDoorSession(rig.app.config().QuickBbsPath.view(), '1');
  ASSERT_TRUE(rig.f.session().ExitInfoConverted);
  rig.f.session().LastMinuteOfDay = 14 * 60 + 7;
  rig.visitor().ReadCallerRecord();
  rig.f.line.QueueInput("x");
  rig.visitor().ReportVisitorResult(rig.visitor().LookUpAddress("1:100/200"));
  rig.visitor().CloseCallerRecord();
  EXPECT_EQ(EndCodeOf([&] { rig.f.kit.DoorExitHandler(); }), -1);

  const std::string back = rig.dir.Read("EXITINFO.BBS");
  ASSERT_EQ(back.size(), 644u);
  EXPECT_EQ(static_cast<std::uint8_t>(back[373]), 50);
  EXPECT_EQ(back[374], 0);
  EXPECT_EQ(back.substr(361, 4), std::string("\x07\xFF\x00\x0F", 4));
  // Everything else as the BBS wrote it, byte for byte.
  std::string expected = qb;
  expected.replace(361, 4, back, 361, 4);
  expected.replace(373, 2, back, 373, 2);
  EXPECT_EQ(back, expected);
  // The kit's own copy keeps the flags from before the update.
  EXPECT_EQ(rig.f.session().FlagText[0].view(), "-XX--X--");
}

}  // namespace
}  // namespace tarvelin::app
