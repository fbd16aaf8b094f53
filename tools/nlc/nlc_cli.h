// The command line of tarvelin-nlc, kept apart from main() so tests run it in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tarvelin::nlc {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // nothing usable read, or the output not written
inline constexpr int kExitUsage = 2;   // bad command line or unreadable cost table

// args without the program name. The summary goes to out, every message to err.
int RunNodelistCompiler(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char kUsageText[];

}  // namespace tarvelin::nlc
