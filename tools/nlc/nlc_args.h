// The command line of tarvelin-nlc: what it asks for, and its parsing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/nlc/nodelist_text.h"

namespace tarvelin::nlc {

// What a command line asks for.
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

// Parses args (without the program name); false with *error set on a bad command line.
bool ParseArgs(const std::vector<std::string>& args, Args* a, std::string* error);

// The help's synopsis alone, shown after a bad command line.
extern const char kShortUsage[];

}  // namespace tarvelin::nlc
