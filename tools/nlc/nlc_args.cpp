#include "tools/nlc/nlc_args.h"

#include <cerrno>
#include <cstdlib>

#include "tools/nlc/nlc_messages.h"

namespace tarvelin::nlc {

const char kShortUsage[] =
    "usage: tarvelin-nlc [-o OUTPUT] [-z ZONE] [-c COSTFILE] [--newest] [--internet] "
    "[--drop-down] [--max-size MIB] [--skip-missing] [-q] NODELIST... [NODEDIFF...]\n"
    "       tarvelin-nlc --apply-diff OLD DIFF -o NEW\n";

namespace {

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

}  // namespace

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

}  // namespace tarvelin::nlc
