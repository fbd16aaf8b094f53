#include "tools/nlc/nlc_cli.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/files/dos_file.h"
#include "tools/nlc/input_files.h"
#include "tools/nlc/nodelist_compiler.h"

namespace tarvelin::nlc {

const char kUsageText[] =
    R"(NAME
    tarvelin-nlc - compile FidoNet nodelists into QNL_DAT.BBS for the Tarvelin door

SYNOPSIS
    tarvelin-nlc [-o OUTPUT] [-z ZONE] [-c COSTFILE] [--drop-down] [-q] NODELIST...
    tarvelin-nlc --help

DESCRIPTION
    Reads FidoNet text nodelists (NODELIST.nnn, daily and weekly segments, othernet lists,
    point lists) and writes QNL_DAT.BBS, the file of 125-byte records that the door searches.
    Several inputs are compiled one after the other into one file, records in the order of
    the input. An input may be a ZIP archive (NODELIST.Znn; 7-Zip and RAR work too): every
    file inside it is compiled. Archives are recognised by their contents, not their names.

    Line ends may be CR LF, LF or CR; a Ctrl-Z ends the data. Lines starting with ";" are
    comments. A data line has the fields keyword, number, name, location, sysop, phone, baud
    and optional flags; underscores in the name and location stand for spaces.

    Each system gets: the zone of the last Zone line; the net of the last Region or Host line
    (a Zone line itself is listed as zone:zone/0); the node number of its line (0 on Zone,
    Region and Host lines); the name cut to 20 characters and the location to 40; the phone as
    written (also "-Unpublished-"), cut to 51 characters; the baud rate of field 7 (0 when it
    is not a number, 32767 for rates above 32767 such as 33600, the field's limit); the cost
    from the cost table, else 0. Pvt, Hold and Down systems are listed. Points are not: Point
    lines are skipped, and so is every line from a Boss line to the next Boss, Zone, Region or
    Host line. Zone and net start afresh in every input file.

    When the first line of a file ends in ":" and a decimal number, that number is checked
    against the CRC-16 of the rest of the file (from the start of the second line to the end,
    Ctrl-Z excluded, every line counted as ending in CR LF). A mismatch is warned about and the
    file is still compiled. Files whose first line gives no number (segments) are not checked.

    Every line that cannot be used (unknown keyword, fewer than 7 fields, a number that is not
    a decimal number from 0 to 32767, a system before any zone is known) is reported on
    standard error as FILE:LINE: what is wrong, and skipped. Lines inside an archive are named
    ARCHIVE:ENTRY:LINE. The summary, systems written per zone, goes to standard output.

    The output is written to a temporary file in the target's directory, flushed to disk and
    renamed over the target, so a door reading it meanwhile sees either the old file or the
    whole new one. An existing file keeps its permission bits; a new one gets rw-r--r--. When
    no system at all was compiled, the old file is left as it was.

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
    --drop-down
        Leave out systems listed as Down.
    -q, --quiet
        No summary; messages are still written.
    -h, --help
        This text.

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
    1   no system could be read from the inputs (the output is left untouched), or the
        output could not be written
    2   a bad command line, or a cost table that cannot be read

EXAMPLES
    Compile this week's nodelist into the door's directory:
        tarvelin-nlc -o /bbs/door/ /bbs/nodelist/NODELIST.Z45
    A zone nodelist, an othernet list and a net segment without a Zone line, with costs:
        tarvelin-nlc -o QNL_DAT.BBS -c cost.txt NODELIST.045 OTHERNET.045 -z 9 NET900.SEG
    where cost.txt holds lines such as
        000-555-   0
        1-800-     5
)";

namespace {

struct Args {
  std::string output;
  std::string cost_table;
  int zone = 0;
  bool drop_down = false;
  bool quiet = false;
  bool help = false;
  std::vector<std::string> inputs;
};

// Parses args; false with *error set on a bad command line.
bool ParseArgs(const std::vector<std::string>& args, Args* a, std::string* error) {
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg.empty() || arg[0] != '-') {
      a->inputs.push_back(arg);
      continue;
    }
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *error = "option " + arg + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    if (arg == "--") {
      options_done = true;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(&a->output)) return false;
    } else if (arg == "-c" || arg == "--cost-table") {
      if (!value(&a->cost_table)) return false;
    } else if (arg == "-z" || arg == "--zone") {
      std::string z;
      if (!value(&z)) return false;
      char* end = nullptr;
      const long v = std::strtol(z.c_str(), &end, 10);
      if (z.empty() || *end != '\0' || v < 1 || v > 32767) {
        *error = "zone \"" + z + "\" is not a number from 1 to 32767";
        return false;
      }
      a->zone = static_cast<int>(v);
    } else if (arg == "--drop-down") {
      a->drop_down = true;
    } else if (arg == "-q" || arg == "--quiet") {
      a->quiet = true;
    } else if (arg == "-h" || arg == "--help") {
      a->help = true;
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  if (!a->help && a->inputs.empty()) {
    *error = "no nodelist given";
    return false;
  }
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file to write: a directory gets QNL_DAT.BBS inside; an existing file whose name differs
// only in letter case is the one replaced, as the door would find it.
std::string OutputPath(const std::string& given) {
  if (given.empty()) return platform::ResolveDosName("QNL_DAT.BBS");
  if (IsDirectory(given)) {
    const std::string dir = given.back() == '/' ? given : given + "/";
    return platform::ResolveDosName(dir + "QNL_DAT.BBS");
  }
  return platform::ResolveDosName(given);
}

}  // namespace

int RunNodelistCompiler(const std::vector<std::string>& args, std::ostream& out,
                        std::ostream& err) {
  Args a;
  std::string error;
  if (!ParseArgs(args, &a, &error)) {
    err << "tarvelin-nlc: " << error << "\n"
        << "usage: tarvelin-nlc [-o OUTPUT] [-z ZONE] [-c COSTFILE] [--drop-down] [-q] "
           "NODELIST...\n";
    return kExitUsage;
  }
  if (a.help) {
    out << kUsageText;
    return kExitOk;
  }

  CostTable costs;
  if (!a.cost_table.empty()) {
    std::string text;
    if (!ReadFileBytes(a.cost_table, &text, &error)) {
      err << a.cost_table << ": " << error << "\n";
      return kExitUsage;
    }
    std::vector<std::string> table_errors;
    costs = CostTable::Parse(a.cost_table, text, &table_errors);
    for (const auto& m : table_errors) err << m << "\n";
  }

  CompileOptions options;
  options.drop_down = a.drop_down;
  options.default_zone = a.zone;
  options.costs = a.cost_table.empty() ? nullptr : &costs;
  NodelistCompiler compiler(options);
  for (const auto& input : a.inputs) CompileInputFile(input, compiler);
  for (const auto& m : compiler.messages()) err << m << "\n";

  const std::string output = OutputPath(a.output);
  if (compiler.systems() == 0) {
    err << "tarvelin-nlc: no systems found; " << output << " not written\n";
    return kExitFailed;
  }
  if (!ReplaceFileAtomically(output, compiler.records(), &error)) {
    err << "tarvelin-nlc: " << output << ": " << error << "\n";
    return kExitFailed;
  }

  if (!a.quiet) {
    for (const auto& [zone, count] : compiler.systems_per_zone())
      out << "Zone " << zone << ": " << count << " systems\n";
    out << compiler.systems() << " systems written to " << output;
    out << " (" << compiler.lines_skipped() << " lines skipped, " << compiler.points_skipped()
        << " points not listed";
    if (a.drop_down) out << ", " << compiler.down_dropped() << " Down systems left out";
    out << ")\n";
  }
  return kExitOk;
}

}  // namespace tarvelin::nlc
