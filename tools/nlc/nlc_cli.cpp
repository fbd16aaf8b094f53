#include "tools/nlc/nlc_cli.h"

#include <ctime>

#include "tarvelin_version.h"
#include "tools/nlc/compile_run.h"
#include "tools/nlc/nlc_args.h"
#include "tools/nlc/nlc_messages.h"
#include "tools/nlc/nodediff.h"

namespace tarvelin::nlc {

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
