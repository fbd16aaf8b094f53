// The command line of tarvelin-nlc, kept apart from main() so tests run it in-process.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tarvelin::nlc {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // nothing usable read, or the output not written
inline constexpr int kExitUsage = 2;   // bad command line or unreadable cost table
// The output was written, but an input that may be the newest list of its network could not
// be read and was left out (--skip-missing): the door searches an older list.
inline constexpr int kExitNewestSkipped = 3;

// The time a run takes as its own: when the compile note says it ran, and what a list's age is
// measured from.
struct RunTime {
  std::int64_t now = 0;  // seconds since the epoch
  // Whether the newest list of a network older than kOldListDays is warned about (tests of
  // other things turn it off, their lists being of the last century).
  bool warn_old_lists = true;
};

// A newest list older than this many days means the lists have stopped coming.
inline constexpr int kOldListDays = 5 * 7;

// args without the program name. The summary goes to out, every message to err.
int RunNodelistCompiler(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunNodelistCompiler(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                        const RunTime& time);

extern const char kUsageText[];

}  // namespace tarvelin::nlc
