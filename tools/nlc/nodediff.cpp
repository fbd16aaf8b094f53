#include "tools/nlc/nodediff.h"

#include <cstdio>
#include <memory>

#include "platform/ascii.h"
#include "platform/files/replace_file.h"
#include "tools/nlc/input_files.h"
#include "tools/nlc/nlc_messages.h"
#include "tools/nlc/output_path.h"
#include "tools/nlc/product_reader.h"

namespace tarvelin::nlc {

std::optional<DiffCommand> ParseDiffCommand(std::string_view line) {
  line = platform::TrimBlanks(line);
  if (line.size() < 2 || line.size() > 10) return std::nullopt;
  const char letter = line[0];
  if (letter != 'A' && letter != 'C' && letter != 'D') return std::nullopt;
  std::uint64_t count = 0;
  for (char c : line.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return DiffCommand{letter, count};
}

std::optional<DiffEnds> DiffEndsOf(const std::vector<std::string>& first_lines) {
  if (first_lines.size() < 2 || !ParseDiffCommand(first_lines[1])) return std::nullopt;
  DiffEnds ends;
  ends.from = first_lines[0];
  bool deleted = false;
  for (std::size_t i = 1; i < first_lines.size(); ++i) {
    const auto command = ParseDiffCommand(first_lines[i]);
    if (!command || command->count == 0) break;
    if (command->letter == 'D') {
      deleted = true;
      continue;
    }
    if (command->letter == 'A' && i + 1 < first_lines.size()) ends.to = first_lines[i + 1];
    if (command->letter == 'C' && !deleted) ends.to = ends.from;
    break;
  }
  return ends;
}

DiffApplier::DiffApplier(LineSource& old_list, std::string old_name, LineSource& diff,
                         std::string diff_name, std::uint64_t max_bytes)
    : old_(old_list),
      diff_(diff),
      old_name_(std::move(old_name)),
      diff_name_(std::move(diff_name)),
      max_bytes_(max_bytes) {}

bool DiffApplier::Fail(std::string what) {
  if (error_.empty()) error_ = std::move(what);
  return false;
}

bool DiffApplier::NextOld(Line* line) {
  if (old_first_pending_) {
    old_first_pending_ = false;
    line->text = old_first_;
    line->cut = false;
    return true;
  }
  if (!old_.Next(line)) {
    if (!old_.error().empty()) return Fail(old_name_ + ": " + old_.error());
    return false;
  }
  ++old_line_no_;
  if (line->cut)
    return Fail(old_name_ + ":" + std::to_string(old_line_no_) + ": line longer than " +
                std::to_string(kMaxLineLength) + " characters");
  return true;
}

bool DiffApplier::NextDiff(Line* line) {
  if (!diff_.Next(line)) {
    if (!diff_.error().empty()) return Fail(diff_name_ + ": " + diff_.error());
    return false;
  }
  ++diff_line_no_;
  if (line->cut)
    return Fail(diff_name_ + ":" + std::to_string(diff_line_no_) + ": line longer than " +
                std::to_string(kMaxLineLength) + " characters");
  return true;
}

bool DiffApplier::Start() {
  started_ = true;
  Line old_line, diff_line;
  const bool have_old = NextOld(&old_line);
  if (!error_.empty()) return false;
  if (!have_old) return Fail(old_name_ + ": empty, no list to apply " + diff_name_ + " to");
  old_first_.assign(old_line.text);
  old_first_pending_ = true;
  if (!NextDiff(&diff_line)) {
    if (!error_.empty()) return false;
    return Fail(diff_name_ + ": empty, not a nodediff");
  }
  if (diff_line.text != old_first_)
    return Fail(diff_name_ + " does not apply to " + old_name_ + ": the nodediff is for " +
                QuotedFirstLine(diff_line.text) + ", the list begins " +
                QuotedFirstLine(old_first_));
  return true;
}

bool DiffApplier::Emit(const Line& from, Line* line) {
  bytes_out_ += from.text.size() + 2;
  if (bytes_out_ > max_bytes_)
    return Fail(diff_name_ + ": the result is larger than " + std::to_string(max_bytes_ >> 20) +
                " MiB, the bound for one text (see --max-size)");
  if (lines_out_ == 0)
    stated_crc_ = StatedCrc(from.text);
  else
    crc_.AddLine(from.text);
  ++lines_out_;
  *line = from;
  return true;
}

bool DiffApplier::Finish() {
  done_ = true;
  if (lines_out_ == 0) return Fail(diff_name_ + ": the result is empty");
  if (stated_crc_ < 0)
    return Fail(diff_name_ + ": the result's first line gives no CRC, so it cannot be verified");
  if (stated_crc_ != crc_.value())
    return Fail(diff_name_ + ": the result does not verify: its first line gives CRC " +
                std::to_string(stated_crc_) + ", the result has " + std::to_string(crc_.value()));
  return false;
}

bool DiffApplier::Next(Line* line) {
  if (done_ || !error_.empty()) return false;
  if (!started_ && !Start()) return false;
  Line in;
  while (true) {
    if (remaining_ > 0) {
      --remaining_;
      const std::string at = diff_name_ + ":" + std::to_string(command_line_no_) + ": ";
      switch (mode_) {
        case 'A':
          if (!NextDiff(&in))
            return Fail(at + "A" + std::to_string(command_count_) +
                        " runs past the end of the nodediff");
          return Emit(in, line);
        case 'C':
          if (!NextOld(&in))
            return Fail(at + "C" + std::to_string(command_count_) + " runs past the end of " +
                        old_name_);
          return Emit(in, line);
        default:
          if (!NextOld(&in))
            return Fail(at + "D" + std::to_string(command_count_) + " runs past the end of " +
                        old_name_);
          continue;
      }
    }
    Line command_line;
    if (!NextDiff(&command_line)) {
      if (!error_.empty()) return false;
      return Finish();
    }
    const auto command = ParseDiffCommand(command_line.text);
    if (!command)
      return Fail(diff_name_ + ":" + std::to_string(diff_line_no_) + ": " +
                  Quoted(command_line.text) + " is not a command (Ann, Cnn or Dnn)");
    mode_ = command->letter;
    remaining_ = command->count;
    command_line_no_ = diff_line_no_;
    command_count_ = command->count;
  }
}

namespace {

// The old list and the nodediff that --apply-diff is given, found and opened.
struct DiffInputs {
  SurveyedText old_text, diff_text;
  std::unique_ptr<OpenText> old_list, diff;
};

bool OpenDiffInputs(const DiffFiles& files, DiffInputs* in, const Reporter& report) {
  std::string error;
  if (!FindText(files.old_path, TextKind::kList, &in->old_text, &error)) {
    report(files.old_path + ": " + error);
    return false;
  }
  if (!FindText(files.diff_path, TextKind::kDiff, &in->diff_text, &error)) {
    report(files.diff_path + ": " + error);
    return false;
  }
  in->old_list = OpenTextForReading(in->old_text.ref, files.max_bytes, &error);
  if (!in->old_list) {
    report(in->old_text.ref.label + ": " + error);
    return false;
  }
  in->diff = OpenTextForReading(in->diff_text.ref, files.max_bytes, &error);
  if (!in->diff) {
    report(in->diff_text.ref.label + ": " + error);
    return false;
  }
  return true;
}

// The replacement of the file the new list goes to, begun at the list's first line, which
// names the file when the output is a directory (*output then becomes the file's path).
std::optional<platform::FileReplacement> BeginNewList(const DiffInputs& in,
                                                      std::string_view first_line,
                                                      std::string* output, const Reporter& report) {
  if (IsDirectory(*output)) {
    const auto date = ListDateOf(first_line);
    if (!date) {
      report(in.diff_text.ref.label +
             ": the new list's first line gives no day number to name it by; give -o with a "
             "file name");
      return std::nullopt;
    }
    char day[8];
    std::snprintf(day, sizeof day, "%03d", date->day % 1000);
    *output = InDirectory(*output, in.old_text.ref.base_name + "." + day);
  }
  if (const std::string refused = RefusedOutput(*output, false); !refused.empty()) {
    report(refused);
    return std::nullopt;
  }
  if (const std::string input = InputAt(*output, {in.old_text.ref.path, in.diff_text.ref.path});
      !input.empty()) {
    report("tarvelin-nlc: " + *output + " is the input " + input +
           ": the new list would replace it; nothing written");
    return std::nullopt;
  }
  platform::RemoveAbandonedTemporaries(*output);
  platform::ReplaceFailure failure;
  auto writer = platform::FileReplacement::Begin(*output, &failure, kOutputBlock);
  if (!writer) {
    report("tarvelin-nlc: " + *output + ": " + failure.Message());
    return writer;
  }
  writer->SetMode(kOutputMode);
  return writer;
}

}  // namespace

bool ApplyDiffToFile(const DiffFiles& files, std::ostream& out, const Reporter& report) {
  if (const std::string refused = RefusedOutput(files.output, true); !refused.empty()) {
    report(refused);
    return false;
  }
  DiffInputs in;
  if (!OpenDiffInputs(files, &in, report)) return false;
  DiffApplier applier(in.old_list->lines(), in.old_text.ref.label, in.diff->lines(),
                      in.diff_text.ref.label, files.max_bytes);
  // The new list goes out as it is made.
  std::string output = Absolute(files.output);
  std::optional<platform::FileReplacement> writer;
  platform::ReplaceFailure failure;
  std::string pending;
  Line line;
  while (applier.Next(&line)) {
    if (applier.lines() == 1 && !(writer = BeginNewList(in, line.text, &output, report)))
      return false;
    pending.append(line.text);
    pending += "\r\n";
    if (pending.size() >= 64 * 1024) {
      writer->Write(pending, &failure);
      pending.clear();
    }
  }
  if (!applier.error().empty()) {
    report(applier.error());
    report("tarvelin-nlc: " + output + " not written");
    return false;
  }
  if (!writer) {
    report("tarvelin-nlc: " + output + ": nothing to write");
    return false;
  }
  pending += '\x1A';
  writer->Write(pending, &failure);
  if (!writer->Commit(&failure)) {
    report("tarvelin-nlc: " + output + ": " + failure.Message());
    return false;
  }
  if (!files.quiet)
    out << ForTerminal(output + ": " + std::to_string(applier.lines()) + " lines, CRC ok (" +
                       in.diff_text.ref.label + " applied to " + in.old_text.ref.label + ")")
        << "\n";
  return true;
}

}  // namespace tarvelin::nlc
