// A run of the compiler over the inputs of a command line: the cost table, the survey of the
// inputs, the plan, the records streamed into the output's replacement, the compile note and
// the summary.
#pragma once

#include <ostream>

#include "tools/nlc/nlc_args.h"
#include "tools/nlc/nlc_cli.h"
#include "tools/nlc/nlc_messages.h"

namespace tarvelin::nlc {

// Compiles the inputs a names into its output; the exit status (nlc_cli.h).
int CompileInputs(const Args& a, std::ostream& out, const RunTime& time, const Reporter& report);

}  // namespace tarvelin::nlc
