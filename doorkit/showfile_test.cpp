#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/program_end.h"
#include "support/kit_fixture.h"
#include "support/temp_dir.h"

namespace tarvelin::doorkit {
namespace {

const std::string kCyan = "\x1b[0;0;36;40m";     // 3
const std::string kYellow = "\x1b[0;1;33;40m";   // 14
const std::string kBlue = "\x1b[0;0;34;40m";     // 1
const std::string kMagenta = "\x1b[0;0;35;40m";  // 5
const std::string kWipe = "\x08 \x08";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A remote caller with a known record, in a temporary directory that is the current one.
class ShowFileFixture : public testing::KitFixture {
 public:
  explicit ShowFileFixture(bool graphics = false) : old_cwd_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir.path());
    GoRemote(graphics, 42);
    auto& s = session();
    s.ExitPath = dir.path() + "/";
    s.UserFullName = "JOHN SMITH";
    s.UserFirstName = "jOHN";
    s.UserLocation = "DALLAS-FORT WORTH, TX";
    s.BaudLine = "2400 BAUD";
    s.FlagText = {Text<8>("X-------"), Text<8>("-X------"), Text<8>("--X-----"),
                  Text<8>("---X----")};
    ExitInfoRecord r;
    r.SetU16(exitinfo_layout::kCallCount, static_cast<std::uint16_t>(-123456 & 0xFFFF));
    r.SetU16(exitinfo_layout::kCallCount + 2, static_cast<std::uint16_t>((-123456 >> 16) & 0xFFFF));
    r.SetTextAt(exitinfo_layout::kDataPhone, 12, "555-1234");
    r.SetTextAt(exitinfo_layout::kHomePhone, 12, "555-9876");
    r.SetTextAt(exitinfo_layout::kLastTime, 5, "12:00");
    r.SetTextAt(exitinfo_layout::kLastDate, 8, "01-02-93");
    r.bytes[exitinfo_layout::kAttributes] = 0x84;  // bits 2 and 7
    r.bytes[exitinfo_layout::kAttributes2] = 0x01;
    r.SetU16(exitinfo_layout::kCredit, 365);
    r.SetU16(exitinfo_layout::kMessagesPosted, 369);
    r.SetU16(exitinfo_layout::kHighMessageRead, 371);
    r.SetU16(exitinfo_layout::kSecurity, 65535);
    r.SetU16(exitinfo_layout::kTimesCalled, 375);
    r.SetU16(exitinfo_layout::kUploads, 377);
    r.SetU16(exitinfo_layout::kDownloads, 379);
    r.SetU16(exitinfo_layout::kUploadKb, 381);
    r.SetU16(exitinfo_layout::kDownloadKb, 383);
    r.SetU16(exitinfo_layout::kMinutesUsedToday, static_cast<std::uint16_t>(-387));
    r.SetU16(exitinfo_layout::kScreenLines, 25);
    r.SetU16(exitinfo_layout::kSysopPages, 449);
    Write("EXITINFO.BBS",
          std::string(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size()));
  }
  ~ShowFileFixture() {
    std::error_code ec;
    std::filesystem::current_path(old_cwd_, ec);
  }
  void Write(const std::string& name, const std::string& contents) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << contents;
  }

  testing::TempDir dir;

 private:
  std::filesystem::path old_cwd_;
};

TEST(ShowFileTest, CodesAreReplacedByTheCallersData) {
  struct Case {
    std::string code, shown;
  };
  const std::vector<Case> cases = {
      {"\x06"
       "A",
       "John Smith"},
      {"\x06"
       "B",
       "Dallas-Fort Worth, Tx"},
      {"\x06"
       "C",
       "Hidden"},
      {"\x06"
       "D",
       "555-1234"},
      {"\x06"
       "E",
       "555-9876"},
      {"\x06"
       "F",
       "01-02-93"},
      {"\x06"
       "G",
       "12:00"},
      {"\x06"
       "H",
       "X-------"},
      {"\x06"
       "I",
       "-X------"},
      {"\x06"
       "J",
       "--X-----"},
      {"\x06"
       "K",
       "---X----"},
      {"\x06"
       "L",
       "365"},
      {"\x06"
       "M",
       "369"},
      {"\x06"
       "N",
       "371"},
      {"\x06"
       "O",
       "65535"},
      {"\x06"
       "P",
       "375"},
      {"\x06"
       "Q",
       "377"},
      {"\x06"
       "R",
       "381"},
      {"\x06"
       "S",
       "379"},
      {"\x06"
       "T",
       "383"},
      {"\x06"
       "U",
       "-387"},
      {"\x06"
       "V",
       "25"},
      {"\x06"
       "W",
       "John"},
      {"\x06"
       "X",
       "NO"},
      {"\x06"
       "Y",
       "YES"},
      {"\x06"
       "Z",
       "NO"},
      {"\x06"
       "0",
       "NO"},
      {"\x06"
       "1",
       "YES"},
      {"\x06"
       "2",
       "YES"},
      {"\x06"
       "a",
       "N/Aa"},
      {"\x06"
       "3",
       "N/A3"},
      {"\x0b"
       "A",
       "-123456"},
      {"\x0b"
       "B",
       "N/A"},
      {"\x0b"
       "C",
       "N/A"},
      {"\x0b"
       "D",
       "N/A"},
      {"\x0b"
       "E",
       "N/A"},
      {"\x0b"
       "G",
       "N/A"},
      {"\x0b"
       "H",
       "N/A"},
      {"\x0b"
       "K",
       "N/A"},
      {"\x0b"
       "Q",
       "N/A"},
      {"\x0b"
       "F",
       "449"},
      {"\x0b"
       "I",
       "14:07:33"},
      {"\x0b"
       "J",
       "Wed, Jan 5, 1994"},
      {"\x0b"
       "L",
       "0"},
      {"\x0b"
       "N",
       "0"},
      {"\x0b"
       "P",
       "0"},
      {"\x0b"
       "M",
       "-387"},
      {"\x0b"
       "U",
       "-387"},
      {"\x0b"
       "O",
       "42"},
      {"\x0b"
       "R",
       "2400"},
      {"\x0b"
       "S",
       "379"},
      {"\x0b"
       "T",
       "383"},
      {"\x0b"
       "V",
       "25"},
      {"\x0b"
       "W",
       "jOHN"},
      {"\x0b"
       "X",
       "NO"},
      {"\x0b"
       "Y",
       "YES"},
      {"\x0b"
       "Z",
       "NO"},
      {"\x0b"
       "0",
       "NO"},
      {"\x0b"
       "1",
       "YES"},
      {"\x0b"
       "2",
       "YES"},
      {"\x0b"
       "a",
       "N/Aa"},
      {"\x0b"
       "3",
       "N/A3"},
  };
  for (const auto& c : cases) {
    ShowFileFixture f;
    f.session().ExitInfo = ExitInfoRecord{};  // read again from EXITINFO.BBS
    f.Write("CODES.TXT", "[" + c.code + "]");
    f.kit.ShowFile(0, PauseMode::kNone, 0, "codes.txt", "");
    EXPECT_EQ(f.line.sent(), "[" + c.shown + "]") << c.code;
  }
}

TEST(ShowFileTest, ReplacementsOfUnusualSessions) {
  {
    ShowFileFixture f;
    f.session().BaudLine = "9600";
    f.Write("R.TXT", "<\x0bR>");
    f.kit.ShowFile(0, PauseMode::kNone, 0, "R.TXT", "");
    EXPECT_EQ(f.line.sent(), "<>");
  }
  {
    ShowFileFixture f;
    const std::string location(120, 'a');
    f.session().UserLocation = location;
    f.Write("B.TXT",
            "\x06"
            "B|");
    f.kit.ShowFile(0, PauseMode::kNone, 0, "B.TXT", "");
    EXPECT_EQ(f.line.sent(), "A" + std::string(79, 'a') + "|");
  }
}

TEST(ShowFileTest, SequencesChain) {
  struct Case {
    std::string file, keys, shown;
    bool graphics = false;
  };
  const std::vector<Case> cases = {
      {"a\r\nb\x07", "", "a\r\nb\x07"},
      {"a\r\x1b[2Jb", "", "a\fb"},
      // The kit's first clear: the start-up colour before it.
      {"a\x1b[2Jb", "", "a\x1b[0;1;37;40m\x1b[2J\x1b[Hb", true},
      {"\x1b[2K\x1b[1;33m", "", "\x1b[2K\x1b[1;33m"},
      {"\x1b\x1b[2J", "", "\x1b\x1b[2J"},  // only the byte read last is looked at
      {"\x1b\x06"
       "A.",
       "", "John Smith."},
      {"\r\x0b"
       "O.",
       "", "42."},
      {"\x06\x0bI.", "", "14:07:33."},
      {"\x01x", "ab\r", "x"},
      {"\r\x01x", "\r", "x"},
      // A look-ahead that meets the end of the file adds nothing.
      {"a\r", "", "a\r"},
      {"a\x1b[2", "", "a\x1b[2"},
      {"a\x06", "", "a"},
      {"a\x0b", "", "a"},
  };
  for (const auto& c : cases) {
    ShowFileFixture f(c.graphics);
    f.Write("CHAIN.TXT", c.file);
    f.line.QueueInput(c.keys);
    f.kit.ShowFile(0, PauseMode::kNone, 0, "CHAIN.TXT", "");
    EXPECT_EQ(f.line.sent(), c.shown) << c.file;
    EXPECT_EQ(f.console.output, c.shown) << c.file;
    EXPECT_FALSE(f.line.has_input());
  }
}

std::string Lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "L" + std::to_string(i) + "\r\n";
  return out;
}

TEST(ShowFileTest, PagePrompts) {
  struct Case {
    PauseMode pause_mode;
    std::uint8_t prompt_colour, page_length;
    bool graphics;
    std::string keys, shown;
  };
  constexpr PauseMode kPaused = PauseMode::kPaused, kMore = PauseMode::kMore;
  const std::string paused = "---PAUSED---" + Repeat(kWipe, 12);
  const std::string more = "More? (Y,n) " + Repeat(kWipe, 12);
  const std::vector<Case> cases = {
      {kPaused, 14, 24, false, "ab",
       Lines(1, 24) + paused + Lines(25, 48) + paused + Lines(49, 50)},
      {kMore, 14, 24, true, "x\rn",
       kCyan + Lines(1, 24) + kYellow + kYellow + more + kCyan + Lines(25, 48) + kYellow + more +
           kCyan},
      {kMore, 14, 24, false, "yY", Lines(1, 24) + more + Lines(25, 48) + more + Lines(49, 50)},
      {kMore, 0, 24, false, "", Lines(1, 50)},
      {kPaused, 0, 24, false, "", Lines(1, 50)},
      {static_cast<PauseMode>(3), 14, 24, false, "", Lines(1, 50)},  // out of range: no pauses
      {kMore, 14, 0, false, "\rN", Lines(1, 24) + more + Lines(25, 48) + more},
  };
  for (const auto& c : cases) {
    ShowFileFixture f(c.graphics);
    f.session().PageLength = c.page_length;
    f.Write("PAGES.TXT", Lines(1, 50));
    f.line.QueueInput(c.keys);
    f.kit.ShowFile(3, c.pause_mode, c.prompt_colour, "PAGES.TXT", "");
    EXPECT_EQ(f.line.sent(), c.shown) << int(c.pause_mode) << " " << int(c.prompt_colour);
    EXPECT_FALSE(f.line.has_input());
  }
}

TEST(ShowFileTest, AnsiOrAsciiForm) {
  struct Case {
    bool graphics, ansi_there;
    std::string keys, shown;
  };
  const std::string more = "More? (Y,n) " + Repeat(kWipe, 12);
  const std::vector<Case> cases = {
      {false, true, "y", "PLAIN\r\n" + more},
      {true, true, "", "ANSI\r\n"},  // its own colours, no pauses
      {true, false, "y", kCyan + "PLAIN\r\n" + kYellow + kYellow + more + kCyan},
  };
  for (const auto& c : cases) {
    ShowFileFixture f(c.graphics);
    f.session().PageLength = 1;
    if (c.ansi_there) f.Write("intro.ans", "ANSI\r\n");
    f.Write("Intro.Asc", "PLAIN\r\n");
    f.line.QueueInput(c.keys);
    f.kit.ShowFile(3, PauseMode::kMore, 14, "Intro", "");
    EXPECT_EQ(f.line.sent(), c.shown) << c.graphics << c.ansi_there;
  }
}

TEST(ShowFileTest, NameCompletion) {
  struct Case {
    std::string name, directory, shown;
  };
  const std::string missing = "ShowFile Error: missing file: ";
  const std::vector<Case> cases = {
      {"help.txt", "", "HELP\r\n"},    // has a ".": no extension added
      {"help", "bbs.dir", "DOT\r\n"},  // the directory's "." counts: BBS.DIR\HELP as it is
      {"nope", "", missing + "NOPE.ASC\r\n"},
      {"nope", "bbs.dir", missing + "BBS.DIR\\NOPE\r\n"},
      {"x", "sub/dir", missing + "SUB/DIR/X.ASC\r\n"},
      {"x.txt", "sub\\", missing + "SUB\\X.TXT\r\n"},
      {"x", "sub/dir\\deep", missing + "SUB/DIR\\DEEP/X.ASC\r\n"},  // a "/" anywhere: POSIX
  };
  for (const auto& c : cases) {
    ShowFileFixture f;
    f.Write("Help.TXT", "HELP\r\n");
    std::filesystem::create_directory("bbs.dir");
    f.Write("bbs.dir/help", "DOT\r\n");
    f.kit.ShowFile(0, PauseMode::kNone, 0, c.name, c.directory);
    EXPECT_EQ(f.line.sent(), c.shown) << c.name << " in " << c.directory;
  }
}

TEST(ShowFileTest, MissingFileMessageInColour) {
  ShowFileFixture f(/*graphics=*/true);
  f.session().ExitInfo = ExitInfoRecord{};
  f.kit.ShowFile(3, PauseMode::kNone, 0, "gone.txt", "");
  EXPECT_EQ(f.line.sent(), kBlue + "ShowFile Error: missing file: " + kMagenta + "GONE.TXT\r\n");
  EXPECT_EQ(f.console.output, f.line.sent());
  EXPECT_EQ(f.session().ExitInfo.FieldText(exitinfo_field::kCredit),
            "365");  // the record was read again all the same
}

// A caller who hangs up during a long file without prompts: the session ends within a block of
// the file (exit code 1), not after sending the rest into the void.
TEST(ShowFileTest, AHangUpDuringALongFileEndsTheSessionThere) {
  ShowFileFixture f;
  std::string text;
  while (text.size() < 4 << 20)
    text += "A line of a long help file, " + std::to_string(text.size()) + "\r\n";
  f.Write("Help.TXT", text);
  f.line.DropCarrierAfter(10000);
  EXPECT_EQ(testing::EndCodeOf([&] { f.kit.ShowFile(0, PauseMode::kNone, 0, "Help.TXT", ""); }), 1);
  // What was read until the hang-up was seen, a prefix of the file well short of its end, went
  // to the line (the fake records past the hang-up what a real line drops) and the local screen.
  EXPECT_GE(f.line.sent().size(), 10000u);
  EXPECT_LT(f.line.sent().size(), 64u * 1024);
  EXPECT_EQ(f.line.sent(), text.substr(0, f.line.sent().size()));
  EXPECT_EQ(f.console.output, f.line.sent());
}

TEST(ShowFileTest, MissingCallerRecordEndsWithCodeFour) {
  ShowFileFixture f;
  std::filesystem::remove("EXITINFO.BBS");
  f.Write("Help.TXT", "HELP\r\n");
  try {
    f.kit.ShowFile(0, PauseMode::kNone, 0, "Help.TXT", "");
    FAIL() << "ShowFile returned";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.code(), 4);
  }
  EXPECT_EQ(f.line.sent(), "");
}

}  // namespace
}  // namespace tarvelin::doorkit
