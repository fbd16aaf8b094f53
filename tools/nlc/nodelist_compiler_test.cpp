#include "tools/nlc/nodelist_compiler.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "nodelist/nodelist.h"
#include "support/fault_injector.h"
#include "support/nlc_test_util.h"
#include "tools/nlc/input_files.h"
#include "tools/nlc/nlc_cli.h"

namespace tarvelin::nlc {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using testing::Describe;
using testing::kTestData;
using testing::MakeZip;
using testing::NlcRunTest;
using testing::ReadBack;
using testing::Records;
using testing::Slurp;
using testing::Spit;

// A list held in memory, compiled whole.
void CompileText(NodelistCompiler& compiler, std::string_view name, std::string_view text) {
  StringSource source(text);
  LineReader reader(source, std::numeric_limits<std::uint64_t>::max());
  compiler.CompileList(name, reader);
}

// The fixture NODELIST.123, record by record, as written by hand from its lines: the point is
// not listed, the long name and city are cut to 20 and 40, 33600 baud is held exactly.
const std::vector<std::string> kFixtureRecords = {
    "1 9:9/0|Testnet Zone Office|Sample City TX|000-555-0100|9600|0",
    "2 9:90/0|Coastal Region|Tidewater TX|000-555-0190|14400|0",
    "0 9:90/1|Lighthouse BBS|Seagull Point TX|000-555-0191|2400|0",
    "3 9:900/0|Prairie Net|Windmill Flats TX|000-555-0900|28800|0",
    "4 9:900/100|Prairie Hub|Windmill Flats TX|000-555-0901|19200|0",
    "0 9:900/101|Armadillo Ranch Roun|Far West Upper Cottonwood Crossing Towns|000-555-0902|"
    "33600|0",
    "5 9:900/102|Hidden Den|Quiet Hollow TX|-Unpublished-|9600|0",
    "6 9:900/103|Sleepy Saloon|Dusty Gulch TX|000-555-0903|1200|0",
    "7 9:900/104|Broken Spoke|Rusty Gate TX|000-555-0904|2400|0",
    "0 9:900/105|Baud Less BBS|Nowhere Junction TX|000-555-0905|0|0",
    "0 9:900/106|After Point BBS|Windmill Flats TX|1-000-555-0907|300|0",
};

// Small inline nodelists: what is listed, what is reported.
TEST(NodelistCompilerTest, LinesListedSkippedAndReported) {
  struct Case {
    std::string_view text;
    int default_zone;
    std::vector<std::string> records;  // "kind zone:net/node|name"
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"ZONE,2,Z,C,S,P,300\nregion,20,R,C,S,P,300\n,3,N,C,S,P,300\nhOsT,200,H,C,S,P,300\n"
       "HUB,5,B,C,S,P,300\npvt,6,V,C,S,P,300\nHOLD,7,O,C,S,P,300\ndown,8,D,C,S,P,300\n",
       0,
       {"1 2:2/0|Z", "2 2:20/0|R", "0 2:20/3|N", "3 2:200/0|H", "4 2:200/5|B", "5 2:200/6|V",
        "6 2:200/7|O", "7 2:200/8|D"},
       {}},
      // Nodes under a Zone line before any Region are in the zone's own net.
      {"Zone,3,Z,C,S,P,300\r\n,1,N,C,S,P,300\r\n", 0, {"1 3:3/0|Z", "0 3:3/1|N"}, {}},
      // A segment without a Zone line: an error, unless a zone is given.
      {"Host,950,H,C,S,P,300\n,1,N,C,S,P,300\n",
       0,
       {},
       {"t:1: no Zone line before this system (give the zone with --zone)",
        "t:2: no Zone line before this system (give the zone with --zone)"}},
      {"Host,950,H,C,S,P,300\n,1,N,C,S,P,300\n", 7, {"3 7:950/0|H", "0 7:950/1|N"}, {}},
      // Boss sections are points up to the next Boss, Zone, Region or Host line.
      {"Zone,2,Z,C,S,P,300\nHost,240,H,C,S,P,300\n,1,N,C,S,P,300\nBoss,2:240/1\n"
       ",1,PointOne,C,S,P,300\nPvt,2,PointTwo,C,S,P,300\nHub,3,PointThree,C,S,P,300\n"
       "Boss,2:240/2\n,1,PointFour,C,S,P,300\nHost,241,H2,C,S,P,300\n,5,After,C,S,P,300\n"
       "Point,1,PointFive,C,S,P,300\n",
       0,
       {"1 2:2/0|Z", "3 2:240/0|H", "0 2:240/1|N", "3 2:241/0|H2", "0 2:241/5|After"},
       {}},
      // Comments, blank lines, trailing blanks, 7 fields with or without a trailing comma,
      // and nothing after the Ctrl-Z.
      {";S comment\n\n   \nZone,4,Z,C,S,P,300,\nZone,5,Y,C,S,P,300  \n\x1AZone,6,X,C,S,P,300\n",
       0,
       {"1 4:4/0|Z", "1 5:5/0|Y"},
       {}},
      {"Zone,9,Z,C,S,P,300\n"
       "Hostess,900,H,C,S,P,300\n"
       ",5,Short,C,S\n"
       ",40000,Big,C,S,P,300\n"
       ",32767,Largest,C,S,P,300\n"
       ",x7,Letters,C,S,P,300\n"
       ",-3,Negative,C,S,P,300\n"
       ",,Empty,C,S,P,300\n"
       "Zone,99999,Z,C,S,P,300\n"
       "Boss,9:900\n"
       ",1,PointAfterBadBoss,C,S,P,300\n",
       0,
       {"1 9:9/0|Z", "0 9:9/32767|Largest"},
       {"t:2: unknown keyword \"Hostess\"", "t:3: 5 fields; a system line has at least 7",
        "t:4: number 40000 is out of range (0 to 32767)", "t:6: number \"x7\" is not a number",
        "t:7: number \"-3\" is not a number", "t:8: number \"\" is not a number",
        "t:9: number 99999 is out of range (0 to 32767)",
        "t:10: Boss address \"9:900\" is not zone:net/node"}},
  };
  for (const Case& c : cases) {
    CompileOptions options;
    options.default_zone = c.default_zone;
    NodelistCompiler compiler(options);
    CompileText(compiler, "t", c.text);
    std::vector<std::string> got;
    for (const auto& r : Records(compiler.records()))
      got.push_back(r.substr(0, r.find('|', r.find('|') + 1)));
    EXPECT_EQ(got, c.records) << c.text;
    EXPECT_EQ(compiler.messages(), c.messages) << c.text;
    EXPECT_EQ(compiler.lines_skipped(), c.messages.size()) << c.text;
  }
}

TEST(NodelistCompilerTest, DropDownLeavesOutDownSystemsOnly) {
  CompileOptions options;
  options.drop_down = true;
  NodelistCompiler compiler(options);
  CompileText(compiler, "t", "Zone,1,Z,C,S,P,300\nDown,1,D,C,S,P,300\nHold,2,H,C,S,P,300\n");
  EXPECT_EQ(Records(compiler.records()),
            (std::vector<std::string>{"1 1:1/0|Z|C|P|300|0", "6 1:1/2|H|C|P|300|0"}));
  EXPECT_EQ(compiler.down_dropped(), 1u);
}

// The texts are stored several characters at a time: every kind of byte, at every place of a
// field filled to its capacity, comes out as the rule says (underscores in name and city become
// spaces, control characters become "?", all else is kept) and only control characters are
// reported.
TEST(NodelistCompilerTest, EveryByteAtEveryPlaceOfTheStoredTexts) {
  const unsigned char bytes[] = {0x00, 0x01, 0x09, 0x1B, 0x1F, ' ',  '!',  '?',  '@',  '_',
                                 '`',  'A',  'z',  0x7E, 0x7F, 0x80, 0x9F, 0xA0, 0xDF, 0xFF};
  const auto stored = [](std::string text, bool spaced) {
    for (char& c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 32 || u == 0x7F)
        c = '?';
      else if (spaced && c == '_')
        c = ' ';
    }
    return text;
  };
  std::string list = "Zone,1,Z,C,S,P,300\n";
  std::vector<std::string> expected = {"1 1:1/0|Z|C|P|300|0"};
  std::vector<std::string> messages;
  int node = 0;
  for (const unsigned char b : bytes)
    for (std::size_t at = 0; at < 20; ++at) {
      std::string name(20, 'n'), city(40, 'c'), phone(51, 'p');
      name[at] = city[at] = city[at + 20] = phone[at] = phone[at + 31] = static_cast<char>(b);
      ++node;
      list += "," + std::to_string(node) + "," + name + "," + city + ",S," + phone + ",300\n";
      expected.push_back("0 1:1/" + std::to_string(node) + "|" + stored(name, true) + "|" +
                         stored(city, true) + "|" + stored(phone, false) + "|300|0");
      if (b < 32 || b == 0x7F)
        messages.push_back("t:" + std::to_string(node + 1) +
                           ": control characters in the entry replaced by \"?\"");
    }
  NodelistCompiler compiler(CompileOptions{});
  CompileText(compiler, "t", list);
  EXPECT_EQ(Records(compiler.records()), expected);
  EXPECT_EQ(compiler.messages(), messages);
}

TEST(CostTableTest, LongestPrefixWinsAndBadLinesAreReported) {
  std::vector<std::string> errors;
  const CostTable table = CostTable::Parse("cost.txt",
                                           "; costs\r\n"
                                           "000-555-   10\r\n"
                                           "000-555-01 20\r\n"
                                           "1-         -5\r\n"
                                           "\r\n"
                                           "# more\r\n"
                                           "2-\r\n"
                                           "3- cheap\r\n"
                                           "4- 40000\r\n",
                                           &errors);
  EXPECT_EQ(errors, (std::vector<std::string>{"cost.txt:7: a cost table line is \"PREFIX COST\"",
                                              "cost.txt:8: cost \"cheap\" is not a number",
                                              "cost.txt:9: cost out of range (-32767 to 32767)"}));
  const std::pair<std::string_view, int> cases[] = {{"000-555-0100", 20}, {"000-555-0200", 10},
                                                    {"000-555", 0},       {"1-000-555-0907", -5},
                                                    {"-Unpublished-", 0}, {"", 0}};
  for (const auto& [phone, cost] : cases) EXPECT_EQ(table.CostOf(phone), cost) << phone;
}

TEST_F(NlcRunTest, FixtureCompilesToTheRecordsTheDoorReads) {
  ASSERT_EQ(Run({"-o", dir_, kTestData + "NODELIST.123"}), kExitOk) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(ReadBack(Path("QNL_DAT.BBS")), kFixtureRecords);
  EXPECT_EQ(out_,
            kTestData + "NODELIST.123: CRC ok\nZone 9: 11 systems\n11 systems written to " +
                Path("QNL_DAT.BBS") +
                " (0 lines skipped; not listed: 1 Point lines, 0 systems under Boss lines)\n");
}

TEST_F(NlcRunTest, CostTableGivesCosts) {
  Spit(Path("cost.txt"), "000-555-09 3\n1-000- 7\n");
  ASSERT_EQ(Run({"-q", "-c", Path("cost.txt"), "-o", Path("out.bbs"), kTestData + "NODELIST.123"}),
            kExitOk);
  EXPECT_EQ(out_, "");
  std::vector<int> costs;
  for (const auto& r : ReadBack(Path("out.bbs")))
    costs.push_back(std::stoi(r.substr(r.rfind('|') + 1)));
  EXPECT_EQ(costs, (std::vector<int>{0, 0, 0, 3, 3, 3, 0, 3, 3, 3, 7}));
}

TEST_F(NlcRunTest, CrcChecks) {
  const std::string original = Slurp(kTestData + "NODELIST.123");
  ASSERT_GT(original.size(), 100u);
  std::string lf_only;
  for (char c : original)
    if (c != '\r') lf_only += c;
  std::string no_eof = original.substr(0, original.size() - 1);
  std::string changed = original;
  changed[changed.find("Hidden_Den")] = 'h';

  const std::pair<std::string, std::string> cases[] = {
      {original, ""},
      {lf_only, ""},
      {no_eof, ""},
      {original + "trailing junk after the end of file", ""},
      {changed, "/NL:1: warning: CRC mismatch: the first line gives 57520, the file has "},
  };
  for (const auto& [text, warning] : cases) {
    Spit(Path("NL"), text);
    ASSERT_EQ(Run({"-q", "-o", dir_, Path("NL")}), kExitOk);
    if (warning.empty()) {
      EXPECT_EQ(err_, "");
    } else {
      EXPECT_EQ(err_.rfind(dir_ + warning, 0), 0u) << err_;
      EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
    }
    EXPECT_EQ(ReadBack(Path("QNL_DAT.BBS")).size(), kFixtureRecords.size());
  }
}

TEST_F(NlcRunTest, BadLinesReportedByFileAndLine) {
  Spit(Path("BAD.LST"),
       "Zone,9,Z,C,S,P,300\r\nNode,1,N,C,S,P,300\r\n,2,Good,C,S,P,2400\r\n,3,Short\r\n");
  ASSERT_EQ(Run({"-o", dir_, Path("BAD.LST")}), kExitOk);
  EXPECT_EQ(err_, Path("BAD.LST") + ":2: unknown keyword \"Node\"\n" + Path("BAD.LST") +
                      ":4: 3 fields; a system line has at least 7\n");
  // -q counts them, in one line for the list.
  ASSERT_EQ(Run({"-q", "-o", dir_, Path("BAD.LST")}), kExitOk);
  EXPECT_EQ(err_, Path("BAD.LST") + ": 2 lines skipped (run without -q to see which)\n");
  EXPECT_EQ(out_, "");
  EXPECT_EQ(ReadBack(Path("QNL_DAT.BBS")),
            (std::vector<std::string>{"1 9:9/0|Z|C|P|300|0", "0 9:9/2|Good|C|P|2400|0"}));
}

TEST_F(NlcRunTest, ZipArchiveInput) {
  std::string fixture = Slurp(kTestData + "NODELIST.123");
  Spit(Path("NODELIST.Z23"), MakeZip({{"NODELIST.123", fixture}, {"BAD.TXT", "Zone,1\r\n"}}));
  ASSERT_EQ(Run({"-o", dir_, Path("NODELIST.Z23")}), kExitOk);
  EXPECT_EQ(err_, Path("NODELIST.Z23") + ":BAD.TXT:1: 2 fields; a system line has at least 7\n");
  EXPECT_EQ(ReadBack(Path("QNL_DAT.BBS")), kFixtureRecords);

  Spit(Path("NODELIST.7Z"), MakeZip({{"NODELIST.123", fixture}}, archive_write_set_format_7zip));
  ASSERT_EQ(Run({"-q", "-o", dir_, Path("NODELIST.7Z")}), kExitOk);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(ReadBack(Path("QNL_DAT.BBS")), kFixtureRecords);

  // A damaged archive is reported, not read as a text.
  Spit(Path("NODELIST.Z24"), MakeZip({{"NODELIST.123", fixture}}).substr(0, 60));
  EXPECT_EQ(Run({"-q", "-o", dir_, Path("NODELIST.Z24")}), kExitFailed);
  EXPECT_EQ(err_.rfind(Path("NODELIST.Z24") + ": ", 0), 0u) << err_;
  EXPECT_EQ(err_.find(":1:"), std::string::npos) << err_;
}

// An archive cut short anywhere (a half-received file in the inbound) is a broken input like an
// unreadable one, never a crash; with --skip-missing the other inputs are compiled.
TEST_F(NlcRunTest, BrokenArchivesAreUnreadableInputs) {
  const std::string fixture = Slurp(kTestData + "NODELIST.123");
  const std::pair<std::string, std::string> bare[] = {
      {"7z\274\257\047\034", "7-Zip: cut short or damaged"},
      {"Rar!\x1a\x07\x00"s, "RAR: cut short or damaged"},
      {"Rar!\x1a\x07\x01\x00"s, "RAR5: no member in it"},
      {"PK\x03\x04", "Truncated ZIP file header"},
  };
  for (const auto& [bytes, reason] : bare) {
    Spit(Path("NODELIST.Z01"), bytes);
    EXPECT_EQ(Run({"-q", "-o", Path("OUT"), Path("NODELIST.Z01"), kTestData + "NODELIST.123"}),
              kExitFailed);
    EXPECT_EQ(err_, Path("NODELIST.Z01") + ": broken archive (" + reason +
                        ")\ntarvelin-nlc: " + Path("OUT") +
                        " not written: an input cannot be read (--skip-missing compiles the "
                        "others)\n")
        << reason;
    ASSERT_EQ(Run({"-q", "--skip-missing", "-o", Path("OUT"), Path("NODELIST.Z01"),
                   kTestData + "NODELIST.123"}),
              kExitOk)
        << reason;
    EXPECT_EQ(err_, Path("NODELIST.Z01") + ": broken archive (" + reason + ")\n");
    EXPECT_EQ(ReadBack(Path("OUT")), kFixtureRecords);
  }
  // Real archives cut at many lengths: whatever is read of them is whole, or they are broken.
  for (auto format : {archive_write_set_format_7zip, archive_write_set_format_zip}) {
    const std::string whole = MakeZip({{"NODELIST.123", fixture}}, format);
    for (std::size_t size = 1; size < whole.size(); size += 7) {
      Spit(Path("NODELIST.Z01"), whole.substr(0, size));
      const int status = Run({"-q", "-o", Path("OUT"), Path("NODELIST.Z01")});
      if (status == kExitOk) {
        EXPECT_EQ(ReadBack(Path("OUT")), kFixtureRecords) << size;
      } else {
        EXPECT_EQ(status, kExitFailed) << size;
        EXPECT_TRUE(err_.starts_with(Path("NODELIST.Z01"))) << size << ": " << err_;
      }
    }
  }
}

// The members of one archive are read in one pass: an archive of many members takes time in
// proportion to them, and one of more than a nodelist archive holds is refused.
TEST_F(NlcRunTest, ArchiveMembersReadInOnePass) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < kMaxArchiveMembers; ++i)
    members.emplace_back("L" + std::to_string(i) + ".TXT",
                         "Zone," + std::to_string(i + 1) + ",Z,C,S,P,300\r\n");
  Spit(Path("MANY.ZIP"), MakeZip(members));
  ASSERT_EQ(Run({"-q", "-o", Path("OUT"), Path("MANY.ZIP")}), kExitOk) << err_;
  const std::vector<std::string> records = ReadBack(Path("OUT"));
  ASSERT_EQ(records.size(), members.size());
  EXPECT_EQ(records.back(), "1 1000:1000/0|Z|C|P|300|0");

  members.emplace_back("ONE.MORE", "Zone,2,Z,C,S,P,300\r\n");
  Spit(Path("MANY.ZIP"), MakeZip(members));
  EXPECT_EQ(Run({"-q", "-o", Path("OUT"), Path("MANY.ZIP")}), kExitFailed);
  EXPECT_EQ(err_.substr(0, err_.find('\n')),
            Path("MANY.ZIP") +
                ": more than 1000 members, far more than a nodelist archive holds; not read");
}

// The output goes to disk in 2 MiB pieces, each at a multiple of 2 MiB, so the file lies in
// large runs that later reads get through fast: 42,000 records (5.25 MB) in three writes.
TEST_F(NlcRunTest, OutputWrittenInLargeAlignedPieces) {
  std::string list = "Zone,1,Z,C,S,P,300\r\n";
  for (int net = 1; net <= 41; ++net) {
    list += "Host," + std::to_string(net) + ",H,C,S,P,300\r\n";
    for (int node = 1; node <= 1023; ++node)
      list += "," + std::to_string(node) + ",N,C,S,P,300\r\n";
  }
  list += "Host,42,H,C,S,P,300\r\n";
  for (int node = 1; node <= 14; ++node) list += "," + std::to_string(node) + ",N,C,S,P,300\r\n";
  Spit(Path("NL"), list);
  std::vector<std::string> ops;
  {
    ::tarvelin::testing::FaultInjector watch;
    ASSERT_EQ(Run({"-q", "-o", Path("OUT"), Path("NL")}), kExitOk) << err_;
    ops = watch.ops;
  }
  EXPECT_EQ(fs::file_size(Path("OUT")), 42000u * 125);
  // The writes of the nodelist: from its temporary's creation to the next (the compile note's).
  const auto first = std::find(ops.begin(), ops.end(), "create");
  const auto note = std::find(first + 1, ops.end(), "create");
  EXPECT_EQ(std::count(first, note, "write"), 3);
}

TEST_F(NlcRunTest, SeveralFilesInOneRun) {
  // An input named that cannot be read is an error: nothing is written, as a list would be
  // missing from the door's nodelist.
  const std::vector<std::string> inputs = {"-o",
                                           dir_,
                                           "-z",
                                           "77",
                                           kTestData + "NODELIST.123",
                                           kTestData + "SEGMENT.950",
                                           Path("MISSING.001")};
  EXPECT_EQ(Run(inputs), kExitFailed);
  EXPECT_EQ(err_, Path("MISSING.001") + ": cannot read: No such file or directory\ntarvelin-nlc: " +
                      Path("QNL_DAT.BBS") +
                      " not written: an input cannot be read (--skip-missing compiles the "
                      "others)\n");
  EXPECT_FALSE(fs::exists(Path("QNL_DAT.BBS")));

  // With --skip-missing it is reported and the others are compiled.
  std::vector<std::string> skipping = inputs;
  skipping.insert(skipping.begin(), "--skip-missing");
  ASSERT_EQ(Run(skipping), kExitOk) << err_;
  EXPECT_EQ(err_, Path("MISSING.001") + ": cannot read: No such file or directory\n");
  std::vector<std::string> expected = kFixtureRecords;
  expected.push_back("3 77:950/0|Canyon Net|Red Rock TX|000-555-0950|9600|0");
  expected.push_back("0 77:950/1|Mesa Top BBS|Red Rock TX|000-555-0951|14400|0");
  expected.push_back("5 77:950/2|Arroyo Private|Dry Creek TX|-Unpublished-|2400|0");
  EXPECT_EQ(ReadBack(Path("QNL_DAT.BBS")), expected);
  EXPECT_EQ(out_,
            kTestData + "NODELIST.123: CRC ok\n" + kTestData +
                "SEGMENT.950: no CRC on its first line\nZone 9: 11 systems\nZone 77: 3 "
                "systems\n14 systems written to " +
                Path("QNL_DAT.BBS") +
                " (0 lines skipped; not listed: 1 Point lines, 0 systems under Boss lines)\n");
}

std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(NlcRunTest, OutputReplacedWholeOrNotAtAll) {
  // A new file: rw-r--r--, nothing else left behind but the note of what it was compiled from.
  ASSERT_EQ(Run({"-q", "-o", dir_, kTestData + "SEGMENT.950", "-z", "1"}), kExitOk);
  EXPECT_EQ(DirEntries(dir_), (std::vector<std::string>{"QNL_DAT.BBS", "QNL_DAT.SRC"}));
  EXPECT_EQ(ModeOf(Path("QNL_DAT.BBS")), 0644u);

  // An existing file of another letter case is the one replaced, and becomes rw-r--r-- whatever
  // its mode was, as every file the compiler writes; a reader that had it open still reads the
  // old contents whole.
  fs::rename(Path("QNL_DAT.BBS"), Path("qnl_dat.bbs"));
  fs::remove(Path("QNL_DAT.SRC"));
  ASSERT_EQ(chmod(Path("qnl_dat.bbs").c_str(), 0660), 0);
  const std::string old_contents = Slurp(Path("qnl_dat.bbs"));
  std::ifstream reader(Path("qnl_dat.bbs"), std::ios::binary);
  ASSERT_EQ(Run({"-q", "-o", dir_, kTestData + "NODELIST.123"}), kExitOk);
  EXPECT_EQ(DirEntries(dir_), (std::vector<std::string>{"qnl_dat.bbs", "qnl_dat.src"}));
  EXPECT_EQ(ModeOf(Path("qnl_dat.bbs")), 0644u);
  EXPECT_EQ(ReadBack(Path("qnl_dat.bbs")), kFixtureRecords);
  std::ostringstream seen;
  seen << reader.rdbuf();
  EXPECT_EQ(seen.str(), old_contents);

  // Nothing usable: the old file stays.
  Spit(Path("EMPTY.LST"), ";A nothing here\r\n");
  EXPECT_EQ(Run({"-q", "-o", dir_, Path("EMPTY.LST")}), kExitFailed);
  EXPECT_EQ(err_, "tarvelin-nlc: no systems found; " + Path("qnl_dat.bbs") + " not written\n");
  EXPECT_EQ(ReadBack(Path("qnl_dat.bbs")), kFixtureRecords);

  // An output that cannot be written.
  EXPECT_EQ(Run({"-q", "-o", Path("no/such/dir/QNL_DAT.BBS"), kTestData + "NODELIST.123"}),
            kExitFailed);
  EXPECT_EQ(err_.rfind("tarvelin-nlc: " + Path("no/such/dir/QNL_DAT.BBS") +
                           ": cannot create a temporary file in " + Path("no/such/dir"),
                       0),
            0u)
      << err_;

  // A relative output is named from the root, as a scheduled run's mail needs it.
  const std::string cwd = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(Run({"-q", "-o", "no/such/QNL_DAT.BBS", kTestData + "NODELIST.123"}), kExitFailed);
  fs::current_path(cwd);
  EXPECT_EQ(err_, "tarvelin-nlc: " + Path("no/such/QNL_DAT.BBS") +
                      ": cannot create a temporary file in " + Path("no/such") +
                      ": No such file or directory\n");
}

TEST_F(NlcRunTest, CommandLineErrors) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no nodelist given"},
      {{"--frobnicate", "x"}, "unknown option --frobnicate"},
      {{"x", "-o"}, "option -o needs a value"},
      {{"-z", "0", "x"}, "zone \"0\" is not a number from 1 to 32767"},
      {{"-z", "9x", "x"}, "zone \"9x\" is not a number from 1 to 32767"},
  };
  for (const auto& [args, error] : cases) {
    EXPECT_EQ(Run(args), kExitUsage);
    EXPECT_EQ(err_.substr(0, err_.find('\n')), "tarvelin-nlc: " + error);
  }
  EXPECT_EQ(Run({"-c", Path("nope.txt"), kTestData + "NODELIST.123"}), kExitUsage);
  EXPECT_EQ(err_, Path("nope.txt") + ": cannot read: No such file or directory\n");

  EXPECT_EQ(Run({"--help"}), kExitOk);
  for (const char* heading : {"NAME\n", "\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nOPTIONS\n",
                              "\nRECORD KINDS\n", "\nEXIT STATUS\n", "\nEXAMPLES\n"})
    EXPECT_NE(out_.find(heading), std::string::npos) << heading;
}

// The demo node's nodelist: a correct CRC, nothing to report, and enough systems named alike
// that a name search fills more than one page of 19.
TEST_F(NlcRunTest, DemoNodelistCompilesCleanly) {
  const std::string demo = std::string(TARVELIN_SOURCE_DIR) + "/demo/nodelist/NODELIST.001";
  ASSERT_EQ(Run({"-q", "-o", dir_, demo}), kExitOk);
  EXPECT_EQ(err_, "");
  const auto records = ReadBack(Path("QNL_DAT.BBS"));
  EXPECT_GE(records.size(), 230u);
  EXPECT_LE(records.size(), 270u);
  std::size_t bbs = 0;
  std::set<char> kinds;
  for (const auto& r : records) {
    kinds.insert(r[0]);
    const std::string name =
        r.substr(r.find('|') + 1, r.find('|', r.find('|') + 1) - r.find('|') - 1);
    if (name.find("BBS") != std::string::npos) ++bbs;
  }
  EXPECT_GT(bbs, 19u);
  EXPECT_EQ(kinds, (std::set<char>{'0', '1', '2', '3', '4', '5', '6', '7'}));
}

}  // namespace
}  // namespace tarvelin::nlc
