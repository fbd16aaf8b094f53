#include "nodelist/compile_note.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tarvelin::nodelist {
namespace {

TEST(CompileNoteTest, WrittenAndReadBack) {
  CompileNote note;
  note.compiled = 1797796648;  // 2026-12-20T19:57:28Z
  CompiledList week;
  week.year = 2026, week.day = 345, week.stated_crc = 12345, week.check = "ok";
  week.systems = 2688;
  week.name = "/in/NODELIST.Z50:NODELIST.345+NODEDIFF.352";
  CompiledList segment;
  segment.check = "none", segment.systems = 3, segment.name = "net 900.seg";
  note.lists = {week, segment};

  const std::string text = FormatCompileNote(note);
  EXPECT_EQ(text,
            "# tarvelin-nlc: the lists the nodelist beside this note was compiled from\n"
            "compiled 2026-12-20T19:57:28Z\n"
            "list 2026-345 12345 ok 2688 /in/NODELIST.Z50:NODELIST.345+NODEDIFF.352\n"
            "list - - none 3 net 900.seg\n");
  std::string error;
  const auto back = ParseCompileNote(text, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->compiled, note.compiled);
  ASSERT_EQ(back->lists.size(), 2u);
  EXPECT_EQ(back->lists[0].name, week.name);
  EXPECT_EQ(back->lists[0].year, 2026);
  EXPECT_EQ(back->lists[0].day, 345);
  EXPECT_EQ(back->lists[0].stated_crc, 12345);
  EXPECT_EQ(back->lists[0].check, "ok");
  EXPECT_EQ(back->lists[0].systems, 2688u);
  // Day 345 of 2026 is Friday, December 11.
  EXPECT_EQ(back->lists[0].DayTime(), 1796947200);
  EXPECT_FALSE(back->lists[1].has_date());
  EXPECT_EQ(back->lists[1].stated_crc, -1);
  EXPECT_EQ(back->lists[1].name, "net 900.seg");

  // The inputs left out, the newest of a network marked.
  note.skipped = {{true, "/in/NODELIST.Z57"},
                  {false,
                   "/in/NODEDIFF.Z\x1b"
                   "9"}};
  const std::string with_skipped = FormatCompileNote(note);
  EXPECT_TRUE(with_skipped.ends_with(
      "list - - none 3 net 900.seg\nskipped newest /in/NODELIST.Z57\nskipped other "
      "/in/NODEDIFF.Z?9\n"))
      << with_skipped;
  const auto skipped_back = ParseCompileNote(with_skipped, &error);
  ASSERT_TRUE(skipped_back) << error;
  ASSERT_EQ(skipped_back->skipped.size(), 2u);
  EXPECT_TRUE(skipped_back->skipped[0].newest);
  EXPECT_EQ(skipped_back->skipped[0].name, "/in/NODELIST.Z57");
  EXPECT_FALSE(skipped_back->skipped[1].newest);
  EXPECT_EQ(skipped_back->skipped[1].name, "/in/NODEDIFF.Z?9");
  note.skipped.clear();

  // A name cannot break the note into more lines.
  note.lists = {week};
  note.lists[0].name = "EVIL\nlist 1999-001 1 ok 1 FAKE";
  EXPECT_EQ(ParseCompileNote(FormatCompileNote(note), &error)->lists.size(), 1u);
}

TEST(CompileNoteTest, MalformedLinesNamed) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"list 2026-345 1 ok 1 X\n", "no \"compiled\" line"},
      {"compiled 2026-12-20 19:57:28\n", "line 1: the time is not of the form"},
      {"compiled 2026-12-20T19:57:28Z\nlist 2026-400 1 ok 1 X\n", "line 2: not of the form"},
      {"compiled 2026-12-20T19:57:28Z\nlist 2026-345 1 fine 1 X\n", "line 2: not of the form"},
      {"compiled 2026-12-20T19:57:28Z\nlist 2026-345 1 ok 1\n", "line 2: not of the form"},
      {"compiled 2026-12-20T19:57:28Z\nskipped latest X\n", "line 2: not of the form"},
      {"compiled 2026-12-20T19:57:28Z\nskipped newest\n", "line 2: not of the form"},
  };
  for (const auto& [text, message] : cases) {
    std::string error;
    EXPECT_FALSE(ParseCompileNote(text, &error)) << text;
    EXPECT_TRUE(error.starts_with(message)) << error;
  }
  // Comments, CR LF, blank lines and lines of keywords it does not know are passed over.
  std::string error;
  const auto note =
      ParseCompileNote("# a\r\n\r\nby someone\r\ncompiled 1970-01-02T00:00:01Z\r\n", &error);
  ASSERT_TRUE(note) << error;
  EXPECT_EQ(note->compiled, 86401);
}

TEST(CompileNoteTest, BesideTheNodelistInAnyCase) {
  testing::TempDir dir;
  EXPECT_EQ(CompileNotePath(dir.Join("QNL_DAT.BBS")), dir.Join("QNL_DAT.SRC"));
  EXPECT_EQ(CompileNotePath(dir.Join("nodes")), dir.Join("nodes.src"));
  EXPECT_EQ(CompileNotePath(dir.Join("Nodes.dat")), dir.Join("Nodes.SRC"));
  dir.Write("qnl_dat.Src", "compiled 2026-12-20T19:57:28Z\n");
  EXPECT_EQ(CompileNotePath(dir.Join("QNL_DAT.BBS")), dir.Join("qnl_dat.Src"));
  std::string error;
  const auto note = ReadCompileNote(dir.Join("QNL_DAT.BBS"), &error);
  ASSERT_TRUE(note) << error;
  EXPECT_TRUE(note->lists.empty());
  EXPECT_FALSE(ReadCompileNote(dir.Join("OTHER.BBS"), &error));
  EXPECT_EQ(error, "cannot read " + dir.Join("OTHER.SRC") + ": No such file or directory");
}

TEST(CompileNoteTest, YearGuessedNearestTheCompileTime) {
  const std::int64_t jan_3_2027 = OrdinalDayTime(2027, 3) + 3600;
  EXPECT_EQ(YearForDay(360, jan_3_2027), 2026);
  EXPECT_EQ(YearForDay(8, jan_3_2027), 2027);
  EXPECT_EQ(YearForDay(1, OrdinalDayTime(2026, 362)), 2027);
}

}  // namespace
}  // namespace tarvelin::nodelist
