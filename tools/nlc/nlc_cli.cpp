#include "tools/nlc/nlc_cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "nodelist/compile_note.h"
#include "platform/files/replace_file.h"
#include "tarvelin_version.h"
#include "tools/nlc/compile_plan.h"
#include "tools/nlc/input_files.h"
#include "tools/nlc/nlc_messages.h"
#include "tools/nlc/nodediff.h"
#include "tools/nlc/nodelist_compiler.h"
#include "tools/nlc/output_path.h"
#include "tools/nlc/product_reader.h"

namespace tarvelin::nlc {

const char kUsageText[] =
    R"text(NAME
    tarvelin-nlc - compile FidoNet nodelists into QNL_DAT.BBS for the Tarvelin door

SYNOPSIS
    tarvelin-nlc [-o OUTPUT] [-z ZONE] [-c COSTFILE] [--newest] [--internet] [--drop-down]
                 [--max-size MIB] [--skip-missing] [-q] NODELIST... [NODEDIFF...]
    tarvelin-nlc --apply-diff OLD DIFF -o NEW [--max-size MIB] [-q]
    tarvelin-nlc --help | --version

DESCRIPTION
    Reads FidoNet text nodelists (NODELIST.nnn, daily and weekly segments, othernet lists,
    point lists) and writes QNL_DAT.BBS, the file of 125-byte records that the door searches.
    Several inputs are compiled one after the other into one file, records in the order of
    the input. An input may be a ZIP archive (NODELIST.Znn; 7-Zip and RAR work too): every
    nodelist inside it is compiled, and members that are no nodelist (FILE_ID.DIZ, READ.ME)
    are skipped with a note. Archives are recognised by their contents, not their names.

    Line ends may be CR LF, LF or CR; a Ctrl-Z ends the data. Lines starting with ";" are
    comments. A data line has the fields keyword, number, name, location, sysop, phone, baud
    and optional flags; underscores in the name and location stand for spaces.

    Each system gets: the zone of the last Zone line; the net of the last Region or Host line
    (a Zone line itself is listed as zone:zone/0); the node number of its line (0 on Zone,
    Region and Host lines); the name cut to 20 characters and the location to 40; the phone as
    written (also "-Unpublished-"), cut to 51 characters; the baud rate of field 7, every rate
    up to 65535 exactly (0 when it is not a number, 65535 for faster rates); the cost from the
    cost table, else 0. Control characters (below 32, and DEL) in the name, location and phone
    are replaced by "?", with a note for the line; characters from 128 up are kept. Pvt, Hold
    and Down systems are listed. Points are not: Point lines are skipped, and so is every line
    from a Boss line to the next Boss, Zone, Region or Host line. Zone and net start afresh in
    every input file.

    When the first line of a file ends in ":" and a decimal number, that number is checked
    against the CRC-16 of the rest of the file (from the start of the second line to the end,
    Ctrl-Z excluded, every line counted as ending in CR LF). A mismatch is warned about and the
    file is still compiled. Files whose first line gives no number (segments) are not checked.

NODEDIFFS
    A nodediff (NODEDIFF.nnn, or zipped as NODEDIFF.Znn or .Ann) makes this week's list from
    last week's. Its first line is the first line of the list it applies to; the rest are the
    commands Ann (add the nn lines that follow), Cnn (copy nn lines of the old list) and Dnn
    (delete nn lines of the old list). Given among the inputs, nodediffs are applied to the
    list whose first line they name, one after the other, and the newest list they make is
    compiled instead of the old one; the result's CRC must verify, or nothing is written.
    A nodediff that applies to no list given is reported and not used.

    --apply-diff writes the new text list instead: in distribution form, every line ending
    in CR LF and a Ctrl-Z after the last. It refuses, and leaves NEW as it was, when the
    nodediff's first line is not the old list's (both are named), a count runs past the end
    of the old list or of the nodediff, a line is no command, or the result's CRC does not
    verify. NEW may be a directory: the list is then written there as NAME.ddd, NAME being
    the old list's name before its "." and ddd the day number of the new list.

SEVERAL WEEKS
    Lists whose names are the same before the "." (NODELIST.346, NODELIST.Z53) are lists of
    the same network. Without --newest they are all compiled, with a warning naming them, as
    their systems would then be listed more than once. With --newest only the newest of each
    network is compiled: the one whose first line gives the latest date, the year from the
    date in that line and then the day number (so day 002 of 1998 is newer than day 346 of
    1997). A list made by nodediffs counts with the date of the newest list it makes.

    When the newest list of a network given is more than five weeks older than the run, one
    warning says so (also with -q): the lists have stopped coming, and callers search an ever
    older nodelist.

MESSAGES
    Every line that cannot be used (unknown keyword, fewer than 7 fields, a number that is not
    a decimal number from 0 to 32767, a system before any zone is known, a line longer than
    4096 characters) is reported on standard error as FILE:LINE: what is wrong, and skipped.
    Lines inside an archive are named ARCHIVE:ENTRY:LINE. Quoted text is cut to 60
    characters (a list's first line, which names it by its date, day number and CRC, to 160),
    and control characters in messages are shown as \xNN, so a nodelist cannot send commands
    to the terminal.

    An input that cannot be read (missing, unreadable, a directory, a broken or cut-short
    archive, an archive of more than 1000 members) is named with the reason, as
    "NODELIST.Z01: broken archive (...)", and nothing is written (exit status 1): the door's
    nodelist would lack a list. With --skip-missing it is named and the other inputs are
    compiled. With --newest as well, an input that exists and cannot be read is taken for the
    newest list of its network (the name before the ".") unless a file compiled of that
    network was modified after it, since its date is inside it: leaving it out is a failure.
    The other lists are compiled and written, the compile note names it, a last message says
    so (also with -q) and the exit status is 3. An input that does not exist at all (a
    pattern that matched nothing) is only named. The summary goes to standard output: for
    each list whether its CRC is ok, the systems written per zone, the lines skipped, and the
    Point lines and systems under Boss lines that are not listed.

    The output is written to a temporary file in the target's directory, flushed to disk and
    renamed over the target, so a door reading it meanwhile sees either the old file or the
    whole new one. Every file the compiler writes (the nodelist, its note, a list written by
    --apply-diff) is rw-r--r--, whatever the umask and the old file's mode: a compiled
    nodelist is public data, and the door's account must read it. An existing file keeps its
    owner and group where the compiler may set them (as root). When no system at all was
    compiled, or an input is refused, the old file is left as it was.

    Only a regular file is replaced: an output that is a device, a FIFO or a socket (or a link
    to one) is refused and left alone. A symbolic link in the place of a file written is
    followed only when it belongs to the account the compiler runs as or to root: a link of
    another account (planted in a directory others can write to) is refused, named with its
    owner, and nothing is written. Refused as well, before anything is written: an output that
    is one of the inputs (the same file, links followed), a note that would be an input or the
    output itself (-o OUT.SRC), and an output that is a text nodelist or an archive (-o
    NODELIST.* with the directory left out). The temporary file is removed when the run fails
    (a file size limit reached counts as a full disk) or is ended by SIGTERM, SIGHUP or
    SIGINT, and a later run removes those of a compiler killed outright. It is written in
    2 MiB pieces, so the file lies on disk in large runs.

COMPILE NOTE
    Beside the output the compiler writes a note of what it was compiled from: the output's
    name with the extension .SRC (QNL_DAT.SRC; .src when the name is in small letters), in the
    same way. It is a text of LF-ended lines; "#" starts a comment. The line
        compiled 2026-12-20T19:57:28Z
    gives when the compiler ran, in UTC, and one line per list compiled, in order,
        list 2026-345 12345 ok 2688 NODELIST.Z50:NODELIST.345
    gives the list's date from its first line as year and day number ("-" when it gives no
    day number; a day number without a year is taken in the year nearest the run), the CRC
    its first line states ("-" for none), what the check found (ok, mismatch, none), the
    systems written from it and its name as in the messages, to the end of the line. Each
    input left out by --skip-missing that exists gets a line
        skipped newest NODELIST.Z60
    ("newest" when it may be the newest list of its network, "other" when not) with its name
    to the end of the line. Other lines may be added by later versions and are to be ignored.
    tarvelin --check reads it.

OPTIONS
    -o, --output OUTPUT
        The file to write, or a directory to write QNL_DAT.BBS in (an existing file of that
        name in any letter case is replaced). Default: QNL_DAT.BBS in the current directory.
    -z, --zone ZONE
        The zone of systems listed before the first Zone line of a file, for segments that
        have none. Without it such systems are line errors.
    -c, --cost-table COSTFILE
        Costs by phone prefix. Each line is "PREFIX COST": a prefix of the phone as the
        nodelist writes it and a whole number from -32767 to 32767, separated by blanks.
        Blank lines and lines starting with ";" or "#" are ignored. The longest prefix that a
        system's phone starts with gives its cost; a phone that no prefix matches costs 0.
    --newest
        Compile only the newest list of each network (see SEVERAL WEEKS).
    --internet
        The choice for today's lists, where most systems are reached over the internet. A
        system whose phone is "-Unpublished-" or zeros only (000-000-000-000) gets its
        internet address as phone, when its flags give one (FTS-5001). The address comes from
        the first of these flags, in this order, that names a host (its own, else the one of
        the INA flag): IBN (binkp), ITN (telnet), IFC; a system with an INA flag and none of
        them gets the INA host. It is written as host, or host:port when the flag gives a
        port other than the protocol's default (24554, 23, 60179), in capitals (the door
        compares the phone with the caller's search text, which is in capitals), cut to 51
        characters. Systems with a phone number keep it.
    --drop-down
        Leave out systems listed as Down.
    --max-size MIB
        The largest text read, in MiB (default 256): a file or archive member (unpacked)
        larger than this, or a nodediff result, is refused and nothing is written.
    --apply-diff OLD DIFF
        Apply the nodediff DIFF to the list OLD and write the new list to -o NEW (see
        NODEDIFFS). OLD and DIFF may be archives.
    --skip-missing
        Compile the other inputs when one cannot be read (it is still named), for scheduled
        runs over a directory where a list may be missing or only half received. With
        --newest, leaving out what may be the newest list of a network is still a failure
        (exit status 3, see MESSAGES).
    -q, --quiet
        Only what needs the sysop: no summary, no notes on what was done as it should be (an
        older list not compiled, a member that is no nodelist, a nodediff for no list given),
        and for each list one count of the lines that could not be used instead of a message
        per line. Refusals, unreadable inputs, CRC mismatches and warnings are still written.
    -h, --help
        This text.
    --version
        The version, as "tarvelin-nlc x.y.z", and the git commit it was built from when it was
        built from a git checkout.

RECORD KINDS
    The first byte of each record, which the door does not interpret, holds the kind of the
    nodelist entry:
        0  plain node (empty keyword)
        1  Zone
        2  Region
        3  Host
        4  Hub
        5  Pvt
        6  Hold
        7  Down

EXIT STATUS
    0   the output was written (line errors and CRC warnings do not change this)
    1   no system could be read from the inputs, an input cannot be read (without
        --skip-missing), an input was refused (larger than the bound, a nodediff that does
        not apply or verify), an output was refused (a link of another account, an input, a
        text list), or the output could not be written; the old output is left untouched
    2   a bad command line, or a cost table that cannot be read
    3   the output was written, but an input that may be the newest list of its network
        could not be read and was left out (--skip-missing --newest); the compile note
        names it

EXAMPLES
    Compile this week's nodelist into the door's directory:
        tarvelin-nlc -o /bbs/door/ /bbs/nodelist/NODELIST.Z45
    The newest list of a directory of weekly lists and nodediffs, internet nodes shown:
        tarvelin-nlc --newest --internet -o /bbs/door/ /bbs/nodelist/NODELIST.* \
            /bbs/nodelist/NODEDIFF.*
    Make this week's text list from last week's and the nodediff:
        tarvelin-nlc --apply-diff NODELIST.346 NODEDIFF.Z53 -o /bbs/nodelist/
    A zone nodelist, an othernet list and a net segment without a Zone line, with costs:
        tarvelin-nlc -o QNL_DAT.BBS -c cost.txt NODELIST.045 OTHERNET.045 -z 9 NET900.SEG
    where cost.txt holds lines such as
        000-555-   0
        1-800-     5
)text";

namespace {

// Why a run stops at an input that cannot be read.
constexpr char kUnreadableStop[] = ": an input cannot be read (--skip-missing compiles the others)";

constexpr char kShortUsage[] =
    "usage: tarvelin-nlc [-o OUTPUT] [-z ZONE] [-c COSTFILE] [--newest] [--internet] "
    "[--drop-down] [--max-size MIB] [--skip-missing] [-q] NODELIST... [NODEDIFF...]\n"
    "       tarvelin-nlc --apply-diff OLD DIFF -o NEW\n";

struct Args {
  std::string output;
  std::string cost_table;
  int zone = 0;
  bool drop_down = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
  bool newest = false;
  bool internet = false;
  bool apply_diff = false;
  bool skip_missing = false;
  std::uint64_t max_bytes = kDefaultMaxTextBytes;
  std::vector<std::string> inputs;
};

bool NumberArg(const std::string& text, long min, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < min || v > max) return false;
  *out = v;
  return true;
}

// The options that take no value, and the field of Args each sets.
struct FlagOption {
  const char* short_name;
  const char* long_name;
  bool Args::*field;
};
constexpr FlagOption kFlags[] = {
    {nullptr, "--drop-down", &Args::drop_down},
    {nullptr, "--newest", &Args::newest},
    {nullptr, "--internet", &Args::internet},
    {nullptr, "--apply-diff", &Args::apply_diff},
    {nullptr, "--skip-missing", &Args::skip_missing},
    {"-q", "--quiet", &Args::quiet},
    {"-h", "--help", &Args::help},
    {nullptr, "--version", &Args::version},
};

// The option at args[*i] (and its value, *i then moved past it); false with *error set.
bool ParseOption(const std::vector<std::string>& args, std::size_t* i, Args* a,
                 std::string* error) {
  const std::string& arg = args[*i];
  for (const FlagOption& f : kFlags)
    if ((f.short_name && arg == f.short_name) || arg == f.long_name) {
      a->*f.field = true;
      return true;
    }
  const bool takes_value = arg == "-o" || arg == "--output" || arg == "-c" ||
                           arg == "--cost-table" || arg == "-z" || arg == "--zone" ||
                           arg == "--max-size";
  if (!takes_value) {
    *error = "unknown option " + Cut(arg);
    return false;
  }
  if (*i + 1 >= args.size()) {
    *error = "option " + arg + " needs a value";
    return false;
  }
  const std::string& value = args[++*i];
  long v = 0;
  if (arg == "-o" || arg == "--output") {
    a->output = value;
  } else if (arg == "-c" || arg == "--cost-table") {
    a->cost_table = value;
  } else if (arg == "-z" || arg == "--zone") {
    if (!NumberArg(value, 1, 32767, &v)) {
      *error = "zone " + Quoted(value) + " is not a number from 1 to 32767";
      return false;
    }
    a->zone = static_cast<int>(v);
  } else {
    if (!NumberArg(value, 1, 1L << 20, &v)) {
      *error = "--max-size " + Quoted(value) + " is not a number of MiB from 1 to 1048576";
      return false;
    }
    a->max_bytes = static_cast<std::uint64_t>(v) << 20;
  }
  return true;
}

// What a command line must give beyond its options; false with *error set.
bool CheckArgs(const Args& a, std::string* error) {
  if (a.help || a.version) return true;
  if (a.apply_diff) {
    if (a.inputs.size() != 2) {
      *error = "--apply-diff takes two files, the old list and the nodediff";
      return false;
    }
    if (a.output.empty()) {
      *error = "--apply-diff needs -o NEW, the file or directory to write the new list to";
      return false;
    }
    return true;
  }
  if (a.inputs.empty()) {
    *error = "no nodelist given";
    return false;
  }
  return true;
}

// Parses args; false with *error set on a bad command line.
bool ParseArgs(const std::vector<std::string>& args, Args* a, std::string* error) {
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg.empty() || arg[0] != '-') {
      a->inputs.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (!ParseOption(args, &i, a, error)) {
      return false;
    }
  }
  return CheckArgs(*a, error);
}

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

// Compiling the inputs the command line names into the output.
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

}  // namespace

int RunNodelistCompiler(const std::vector<std::string>& args, std::ostream& out,
                        std::ostream& err) {
  return RunNodelistCompiler(args, out, err, RunTime{std::time(nullptr)});
}

int RunNodelistCompiler(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                        const RunTime& time) {
  Args a;
  std::string error;
  if (!ParseArgs(args, &a, &error)) {
    const Reporter report(err);
    report("tarvelin-nlc: " + error);
    err << kShortUsage;
    return kExitUsage;
  }
  const Reporter report(err, a.quiet);
  if (a.help) {
    out << kUsageText;
    return kExitOk;
  }
  if (a.version) {
    out << "tarvelin-nlc " << kVersion;
    if (*kGitCommit) out << " (git " << kGitCommit << ")";
    out << "\n";
    return kExitOk;
  }
  if (a.apply_diff) {
    const DiffFiles files{a.inputs[0], a.inputs[1], a.output, a.max_bytes, a.quiet};
    return ApplyDiffToFile(files, out, report) ? kExitOk : kExitFailed;
  }
  return CompileInputs(a, out, time, report);
}

}  // namespace tarvelin::nlc
