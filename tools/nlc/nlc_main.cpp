// tarvelin-nlc: compiles FidoNet text nodelists into the door's QNL_DAT.BBS.
#include <signal.h>

#include <iostream>

#include "platform/files/replace_file.h"
#include "tools/nlc/nlc_cli.h"

int main(int argc, char** argv) {
  // Past a file size limit (ulimit -f) a write fails with EFBIG, reported like a full disk,
  // instead of the process being killed with its temporary file left behind.
  ::signal(SIGXFSZ, SIG_IGN);
  // Stopped by a signal, the compiler removes its temporary file; a run after one killed
  // outright (SIGKILL, a crash) removes what that one left.
  tarvelin::platform::RemoveTemporariesOnSignals({SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE});
  std::vector<std::string> args(argv + 1, argv + argc);
  return tarvelin::nlc::RunNodelistCompiler(args, std::cout, std::cerr);
}
