#include "tools/nlc/nodediff.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/nlc_test_util.h"

namespace tarvelin::nlc {
namespace {

using testing::MakeNodediff;
using testing::Week;

// Applies the diffs one after the other to the old list, as the compiler chains them, and
// returns the result in distribution form (CR LF, Ctrl-Z), or the error.
struct Applied {
  std::string text;
  std::string error;
};
Applied Apply(const std::string& old_text, const std::vector<std::string>& diffs) {
  std::vector<std::unique_ptr<StringSource>> sources;
  std::vector<std::unique_ptr<LineSource>> readers;
  sources.push_back(std::make_unique<StringSource>(old_text));
  readers.push_back(std::make_unique<LineReader>(*sources.back()));
  LineSource* top = readers.back().get();
  for (std::size_t i = 0; i < diffs.size(); ++i) {
    sources.push_back(std::make_unique<StringSource>(diffs[i]));
    readers.push_back(std::make_unique<LineReader>(*sources.back()));
    LineSource* diff = readers.back().get();
    readers.push_back(std::make_unique<DiffApplier>(*top, i == 0 ? "OLD" : "RESULT", *diff,
                                                    "DIFF" + std::to_string(i + 1)));
    top = readers.back().get();
  }
  Applied a;
  Line line;
  while (top->Next(&line)) {
    a.text.append(line.text);
    a.text += "\r\n";
  }
  a.text += '\x1A';
  a.error = top->error();
  return a;
}

TEST(NodediffTest, ParsesCommands) {
  EXPECT_EQ(ParseDiffCommand("A12")->count, 12u);
  EXPECT_EQ(ParseDiffCommand(" D3 ")->letter, 'D');
  EXPECT_EQ(ParseDiffCommand("C0")->count, 0u);
  for (std::string_view bad : {"", "A", "a3", "X3", "A-1", "A3x", "C 3", ";A3", "A12345678901"})
    EXPECT_FALSE(ParseDiffCommand(bad)) << bad;
}

// Each week's diff, made from two real-format consecutive lists, gives the newer list byte
// for byte, one diff at a time and chained over four weeks and a year's end.
TEST(NodediffTest, ChainOfWeeklyDiffsGivesTheNewestListExactly) {
  std::vector<std::string> diffs;
  for (std::size_t w = 1; w < testing::kWeeks.size(); ++w) {
    diffs.push_back(MakeNodediff(Week(w - 1), Week(w)));
    // A real weekly diff is much smaller than the list.
    EXPECT_LT(diffs.back().size(), Week(w).size() / 3);
    const Applied one = Apply(Week(w - 1), {diffs.back()});
    EXPECT_EQ(one.error, "") << w;
    EXPECT_EQ(one.text, Week(w)) << w;
  }
  const Applied all = Apply(Week(0), diffs);
  EXPECT_EQ(all.error, "");
  EXPECT_EQ(all.text, Week(testing::kWeeks.size() - 1));

  // The diff's first line names the list it applies to; the start tells the new first line.
  const auto ends = DiffEndsOf(testing::CrLfLines(diffs[0]));
  ASSERT_TRUE(ends);
  EXPECT_EQ(ends->from, testing::CrLfLines(Week(0))[0]);
  EXPECT_EQ(ends->to, testing::CrLfLines(Week(1))[0]);
  EXPECT_FALSE(DiffEndsOf(testing::CrLfLines(Week(0))));
}

TEST(NodediffTest, LfOnlyOldListGivesTheDistributionForm) {
  std::string lf_only;
  for (char c : Week(0))
    if (c != '\r') lf_only += c;
  const Applied a = Apply(lf_only, {MakeNodediff(Week(0), Week(1))});
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(a.text, Week(1));
}

TEST(NodediffTest, CorruptDiffsAreRefused) {
  const std::string old_list = Week(0), diff = MakeNodediff(Week(0), Week(1));
  const std::vector<std::string> old_lines = testing::CrLfLines(old_list);
  const std::string header = old_lines[0] + "\r\n";
  const std::string old_count = std::to_string(old_lines.size());
  // A diff with its first C count raised by 1000.
  std::string long_copy = diff, long_copy_error;
  {
    const std::size_t at = long_copy.find("\r\nC") + 3;
    const std::size_t end = long_copy.find("\r\n", at);
    const std::string count = std::to_string(std::stoul(long_copy.substr(at, end - at)) + 1000);
    long_copy.replace(at, end - at, count);
    std::size_t line_no = 1;
    for (std::size_t i = 0; i < at; ++i) line_no += long_copy[i] == '\n';
    long_copy_error =
        "DIFF1:" + std::to_string(line_no) + ": C" + count + " runs past the end of OLD";
  }
  std::string changed_line = diff;  // one added line changed: the result no longer verifies
  ASSERT_NE(changed_line.find("Weekly edition 2"), std::string::npos);
  changed_line[changed_line.find("Weekly edition 2") + 15] = '9';
  const std::string wrong_header =
      ";A Testnet Nodelist for Friday, December 5, 1997 -- Day "
      "number 339 : 11111\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {wrong_header + diff.substr(diff.find("\r\n") + 2),
       "DIFF1 does not apply to OLD: the nodediff is for \";A Testnet Nodelist for Friday, "
       "December 5, 1997 -- Day number 339 : 11111\", the list begins \";A Testnet Nodelist "
       "for Friday, December 12, 1997 -- Day number 346 : 39211\""},
      {long_copy, long_copy_error},
      {header + "D" + std::to_string(old_lines.size() + 1) + "\r\n",
       "DIFF1:2: D" + std::to_string(old_lines.size() + 1) + " runs past the end of OLD"},
      {header + "A3\r\n;A new : 0\r\n", "DIFF1:2: A3 runs past the end of the nodediff"},
      {header + "D1\r\nA1\r\n;A new : 0\r\nC5\r\nX5\r\n",
       "DIFF1:6: \"X5\" is not a command (Ann, Cnn or Dnn)"},
      {header + "D" + old_count + "\r\nA2\r\n;A no check value\r\n,1,N,C,S,P,300\r\n",
       "DIFF1: the result's first line gives no CRC, so it cannot be verified"},
      {changed_line, "DIFF1: the result does not verify: its first line gives CRC "},
      {"", "DIFF1: empty, not a nodediff"},
  };
  for (const auto& [bad, error] : cases) {
    const Applied a = Apply(old_list, {bad});
    EXPECT_EQ(a.error.substr(0, error.size()), error) << bad.substr(0, 300);
  }
  // The bound on the result's size.
  {
    const std::string big =
        header + "D" + old_count + "\r\nA600000\r\n" + std::string(600000, '\n');
    StringSource old_source(old_list), diff_source(big);
    LineReader old_reader(old_source), diff_reader(diff_source);
    DiffApplier applier(old_reader, "OLD", diff_reader, "DIFF", 1 << 20);
    Line line;
    while (applier.Next(&line)) {
    }
    EXPECT_EQ(applier.error(),
              "DIFF: the result is larger than 1 MiB, the bound for one text (see --max-size)");
  }
}

}  // namespace
}  // namespace tarvelin::nlc
