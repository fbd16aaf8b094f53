#include "tools/nlc/compile_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "nodelist/compile_note.h"
#include "platform/files/replace_file.h"
#include "tools/nlc/compile_plan.h"
#include "tools/nlc/input_files.h"
#include "tools/nlc/nodelist_compiler.h"
#include "tools/nlc/output_path.h"
#include "tools/nlc/product_reader.h"

namespace tarvelin::nlc {

namespace {

// Why a run stops at an input that cannot be read.
constexpr char kUnreadableStop[] = ": an input cannot be read (--skip-missing compiles the others)";

// The records into the replacement of the output file; a failure is kept for its Commit.
class WriterOutput : public RecordOutput {
 public:
  explicit WriterOutput(platform::FileReplacement& writer) : writer_(writer) {}
  void Write(std::string_view records) override { writer_.Write(records, &failure_); }

 private:
  platform::FileReplacement& writer_;
  platform::ReplaceFailure failure_;
};

// What the compile note says of a list compiled.
nodelist::CompiledList NoteOf(const Product& p, CrcResult crc, std::size_t systems,
                              std::int64_t now) {
  nodelist::CompiledList list;
  if (const auto date = p.date()) {
    list.day = date->day;
    list.year = YearOf(*date, now);
  }
  if (p.last_first_line) list.stated_crc = StatedCrc(*p.last_first_line);
  static constexpr const char* kCheck[] = {"none", "ok", "mismatch"};
  list.check = kCheck[static_cast<int>(crc)];
  list.systems = systems;
  list.name = p.label;
  return list;
}

// The note beside the nodelist just written. The nodelist is in place whatever happens here;
// an old note that could not be replaced is removed, so that it cannot speak of other lists.
void WriteCompileNote(const std::string& output, const nodelist::CompileNote& note,
                      const Reporter& report) {
  const std::string path = nodelist::CompileNotePath(output);
  if (const std::string refused = RefusedOutput(path, false); !refused.empty()) {
    report(refused + " (the note of the lists compiled)");
    return;
  }
  platform::RemoveAbandonedTemporaries(path);
  platform::ReplaceFailure failure;
  std::optional<platform::FileReplacement> writer =
      platform::FileReplacement::Begin(path, &failure);
  if (writer) writer->SetMode(kOutputMode);
  if (writer && writer->Write(nodelist::FormatCompileNote(note), &failure) &&
      writer->Commit(&failure))
    return;
  report("tarvelin-nlc: warning: " + path + ": " + failure.Message() +
         "; the note of the lists compiled is not written");
  ::unlink(path.c_str());
}

// The cost table the command line names, into *costs; false when it cannot be read.
bool ReadCostTable(const Args& a, CostTable* costs, const Reporter& report) {
  if (a.cost_table.empty()) return true;
  std::string text, error;
  if (!ReadFileBytes(a.cost_table, &text, &error)) {
    report(a.cost_table + ": " + error);
    return false;
  }
  std::vector<std::string> table_errors;
  *costs = CostTable::Parse(a.cost_table, text, &table_errors);
  for (const auto& m : table_errors) report(m);
  return true;
}

// Looks at every input; the ones that cannot be read are named, and those that exist (an
// input missing altogether is no list left out) go to *unreadable. false when one cannot be
// read.
bool SurveyInputs(const Args& a, std::vector<SurveyedText>* texts,
                  std::vector<std::string>* unreadable, const Reporter& report) {
  bool all_read = true;
  std::string error;
  for (const auto& input : a.inputs) {
    if (SurveyInput(input, texts, &error)) continue;
    report(input + ": " + error);
    all_read = false;
    struct stat st;
    if (::stat(input.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR))
      unreadable->push_back(input);
  }
  return all_read;
}

// The inputs left out, for the note: with --newest, one that may be the newest list of its
// network is marked so.
std::vector<nodelist::SkippedList> SkippedLists(const Args& a,
                                                const std::vector<std::string>& unreadable,
                                                const std::vector<Product>& products) {
  std::vector<nodelist::SkippedList> skipped;
  for (const std::string& input : unreadable)
    skipped.push_back({a.newest && MayBeNewest(input, products), input});
  return skipped;
}

// One run of the compiler over the lists planned: the records go out as they are made, into
// a temporary file renamed over the old one only when every list has been read.
class CompileRun {
 public:
  CompileRun(const Args& a, const std::string& output, const CompileOptions& options,
             std::int64_t now, const Reporter& report)
      : a_(a), output_(output), options_(options), report_(report) {
    note_.compiled = now;
  }

  // kExitOk when every list was compiled and the output put in place; kExitNewestSkipped when
  // the output was put in place without a list that may be the newest of its network
  // (skipped: the inputs left out before the run).
  int Run(const std::vector<Product>& products, std::vector<nodelist::SkippedList> skipped,
          std::ostream& out);

 private:
  // The end of a run whose output is in place.
  int Written(const NodelistCompiler& compiler, std::ostream& out);
  // kExitOk, or the exit of a run that ends here (reported).
  int CompileProduct(const Product& p, NodelistCompiler& compiler, ArchiveCache* archives);
  int NotWritten(const std::string& why) const {
    report_("tarvelin-nlc: " + output_ + " not written" + why);
    return kExitFailed;
  }
  void PrintSummary(const NodelistCompiler& compiler, std::ostream& out) const;

  const Args& a_;
  const std::string& output_;
  const CompileOptions& options_;
  const Reporter& report_;
  std::vector<std::pair<std::string, CrcResult>> crcs_;
  nodelist::CompileNote note_;
};

int CompileRun::Run(const std::vector<Product>& products,
                    std::vector<nodelist::SkippedList> skipped, std::ostream& out) {
  note_.skipped = std::move(skipped);
  platform::ReplaceFailure failure;
  // What a compiler killed before left beside the output goes first.
  platform::RemoveAbandonedTemporaries(output_);
  std::optional<platform::FileReplacement> writer =
      platform::FileReplacement::Begin(output_, &failure, kOutputBlock);
  if (!writer) {
    report_("tarvelin-nlc: " + output_ + ": " + failure.Message());
    return kExitFailed;
  }
  writer->SetMode(kOutputMode);
  WriterOutput records(*writer);
  NodelistCompiler compiler(options_, &records, report_);
  ArchiveCache archives;
  for (const Product& p : products) {
    if (!p.keep) continue;
    if (const int exit = CompileProduct(p, compiler, &archives); exit != kExitOk) return exit;
  }
  if (compiler.systems() == 0) {
    report_("tarvelin-nlc: no systems found; " + output_ + " not written");
    return kExitFailed;
  }
  if (!writer->Commit(&failure)) {
    report_("tarvelin-nlc: " + output_ + ": " + failure.Message());
    return kExitFailed;
  }
  return Written(compiler, out);
}

int CompileRun::Written(const NodelistCompiler& compiler, std::ostream& out) {
  WriteCompileNote(output_, note_, report_);
  if (!a_.quiet) PrintSummary(compiler, out);
  int exit = kExitOk;
  for (const nodelist::SkippedList& s : note_.skipped) {
    if (!s.newest) continue;
    report_("tarvelin-nlc: " + s.name +
            " could not be read and may be the newest list of its network: " + output_ +
            " is written without it, from older lists (the compile note names it); make it "
            "readable and compile again");
    exit = kExitNewestSkipped;
  }
  return exit;
}

int CompileRun::CompileProduct(const Product& p, NodelistCompiler& compiler,
                               ArchiveCache* archives) {
  ProductReader reader;
  if (!reader.Open(p, a_.max_bytes, archives, report_)) {
    if (!p.diffs.empty()) return NotWritten("");
    if (!a_.skip_missing) return NotWritten(kUnreadableStop);
    // Planned to be compiled: with --newest, the newest list of its network.
    note_.skipped.push_back({a_.newest, p.label});
    return kExitOk;
  }
  CrcResult crc = CrcResult::kNone;
  const std::size_t systems_before = compiler.systems();
  const std::size_t skipped_before = compiler.lines_skipped();
  if (!compiler.CompileList(p.label, reader.lines(), &crc)) {
    report_(reader.Failure(p.label));
    return NotWritten("");
  }
  crcs_.emplace_back(p.label, crc);
  note_.lists.push_back(NoteOf(p, crc, compiler.systems() - systems_before, note_.compiled));
  if (a_.quiet && compiler.lines_skipped() > skipped_before)
    report_(p.label + ": " + std::to_string(compiler.lines_skipped() - skipped_before) +
            " lines skipped (run without -q to see which)");
  return kExitOk;
}

void CompileRun::PrintSummary(const NodelistCompiler& compiler, std::ostream& out) const {
  for (const auto& [label, crc] : crcs_) {
    static constexpr const char* kCrcText[] = {"no CRC on its first line", "CRC ok",
                                               "CRC mismatch"};
    out << ForTerminal(label + ": " + kCrcText[static_cast<int>(crc)]) << "\n";
  }
  for (const auto& [zone, count] : compiler.systems_per_zone())
    out << "Zone " << zone << ": " << count << " systems\n";
  out << ForTerminal(std::to_string(compiler.systems()) + " systems written to " + output_);
  out << " (" << compiler.lines_skipped()
      << " lines skipped; not listed: " << compiler.point_lines() << " Point lines, "
      << compiler.boss_systems() << " systems under Boss lines";
  if (a_.drop_down) out << ", " << compiler.down_dropped() << " Down systems";
  out << ")\n";
  if (a_.internet) out << compiler.internet_phones() << " phones set from internet flags\n";
}

}  // namespace

int CompileInputs(const Args& a, std::ostream& out, const RunTime& time, const Reporter& report) {
  CostTable costs;
  if (!ReadCostTable(a, &costs, report)) return kExitUsage;
  // An input named that cannot be read stops the run, as a list would be missing from the
  // door's nodelist; with --skip-missing it is reported and the others are compiled.
  std::vector<SurveyedText> texts;
  std::vector<std::string> unreadable;
  const bool all_read = SurveyInputs(a, &texts, &unreadable, report);
  const std::string output = OutputPath(a.output);
  std::vector<std::string> inputs = a.inputs;
  if (!a.cost_table.empty()) inputs.push_back(a.cost_table);
  if (const std::string refused = RefusedOutputs(output, nodelist::CompileNotePath(output), inputs);
      !refused.empty()) {
    report(refused);
    return kExitFailed;
  }
  if (!all_read && !a.skip_missing) {
    report("tarvelin-nlc: " + output + " not written" + kUnreadableStop);
    return kExitFailed;
  }
  for (const auto& t : texts)
    if (t.kind == TextKind::kOther) report.Note(t.ref.label + ": not a nodelist, skipped");
  const std::vector<Product> products = PlanProducts(texts, a.newest, report);
  if (time.warn_old_lists) WarnOfOldLists(products, time.now, kOldListDays, report);

  CompileOptions options;
  options.drop_down = a.drop_down;
  options.default_zone = a.zone;
  options.costs = a.cost_table.empty() ? nullptr : &costs;
  options.internet = a.internet;
  options.line_messages = !a.quiet;
  return CompileRun(a, output, options, time.now, report)
      .Run(products, SkippedLists(a, unreadable, products), out);
}

}  // namespace tarvelin::nlc
