// Nodediffs: this week's list as editing commands against last week's.
//
// The first line of a nodediff is a copy of the first line of the list it applies to, as a
// check that the right list is being edited. The rest are commands, each on a line of its own,
// applied to the old list from its first line on:
//     Ann  add the nn lines that follow in the nodediff
//     Cnn  copy nn lines of the old list
//     Dnn  delete (skip) nn lines of the old list
// The result's first line gives its CRC, which must verify.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/nlc/nlc_messages.h"
#include "tools/nlc/nodelist_text.h"

namespace tarvelin::nlc {

struct DiffCommand {
  char letter;  // 'A', 'C' or 'D'
  std::uint64_t count;
};
// A command line (blanks around it allowed), or nullopt.
std::optional<DiffCommand> ParseDiffCommand(std::string_view line);

// What the first lines of a nodediff tell: the first line of the list it applies to, and the
// first line of the list it makes when its first commands show it (deletions, then an addition
// that begins with the new first line; or a copy of the old first line).
struct DiffEnds {
  std::string from;
  std::optional<std::string> to;
};
// nullopt when the lines are not the beginning of a nodediff (the second line is no command).
std::optional<DiffEnds> DiffEndsOf(const std::vector<std::string>& first_lines);

// The lines of the new list, made from the old list and the nodediff as they are read. Fails
// (Next false, error() set) when the first lines differ, a count runs past the end of either
// text, a line is no command, a line is too long, the result exceeds max_bytes, or the result's
// CRC does not verify.
class DiffApplier : public LineSource {
 public:
  DiffApplier(LineSource& old_list, std::string old_name, LineSource& diff, std::string diff_name,
              std::uint64_t max_bytes = kDefaultMaxTextBytes);

  bool Next(Line* line) override;
  const std::string& error() const override { return error_; }
  int stated_crc() const override { return stated_crc_; }
  std::uint16_t body_crc() const override { return crc_.value(); }
  // Lines of the result handed on so far.
  std::size_t lines() const { return lines_out_; }

 private:
  bool Fail(std::string what);
  bool NextOld(Line* line);
  bool NextDiff(Line* line);
  bool Start();
  bool Emit(const Line& from, Line* line);
  bool Finish();

  LineSource& old_;
  LineSource& diff_;
  std::string old_name_, diff_name_;
  std::uint64_t max_bytes_, bytes_out_ = 0;
  bool started_ = false, done_ = false;
  std::string old_first_;
  bool old_first_pending_ = false;
  std::size_t old_line_no_ = 0, diff_line_no_ = 0, lines_out_ = 0;
  char mode_ = 0;
  std::uint64_t remaining_ = 0, command_count_ = 0;
  std::size_t command_line_no_ = 0;
  std::string error_;
  int stated_crc_ = -1;
  NodelistCrc crc_;
};

// --apply-diff: the nodediff in diff_path applied to the list in old_path, the new list written
// to output (a file, or a directory to write NAME.ddd in) in distribution form: every line
// ending in CR LF, a Ctrl-Z after the last.
struct DiffFiles {
  std::string old_path, diff_path, output;
  std::uint64_t max_bytes = kDefaultMaxTextBytes;
  bool quiet = false;
};
// false, with every reason reported and the output left as it was, when the new list is not
// written; the line that says what was written goes to out (not with quiet).
bool ApplyDiffToFile(const DiffFiles& files, std::ostream& out, const Reporter& report);

}  // namespace tarvelin::nlc
