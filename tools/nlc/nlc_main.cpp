// tarvelin-nlc: compiles FidoNet text nodelists into the door's QNL_DAT.BBS.
#include <iostream>

#include "tools/nlc/nlc_cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tarvelin::nlc::RunNodelistCompiler(args, std::cout, std::cerr);
}
