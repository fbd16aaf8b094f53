// tarvelin --check [DIR]: the node directory (DIR, or the current one) looked at as a caller's
// session would use it, by the account that runs the check, one line per finding on standard
// output: each line of TARVELIN.CFG with what it means and whether it holds, the nodelist
// opened read-only as the door opens it (how many systems, whether it is compiled at all, the
// lists it was compiled from and their age), the drop files with their ages and which one a
// session would use, the display files, Private.Nod, the node lock and the log. The drop files,
// EXITINFO.BBS, the node lock and the log are looked at by the door's own functions, so that
// where a session would end at once the check says so, with the door's code and words. Nothing
// is written or created anywhere, and every byte printed has its control characters shown as
// \xNN. The last line says whether a caller's session would start; the exit code is 0 only
// then.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tarvelin::app {

// Whether the parameters ask for the check: "--check" alone or with a directory.
bool IsCheckRequest(const std::vector<std::string>& params);

// Runs the check for the parameters; writes its lines to out. The exit code: 0 when a caller's
// session would start, 1 otherwise.
int RunCheck(const std::vector<std::string>& params, std::FILE* out);

}  // namespace tarvelin::app
