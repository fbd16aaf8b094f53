// libFuzzer target for the whole compile of an input file: the bytes as a file (a ZIP, 7-Zip or
// RAR archive from the seeds, or anything), compiled as the command line would compile it.
// Any bytes must go through without a crash; the output, when written, is whole records, and
// nothing on standard error may hold a control character.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/nlc/nlc_cli.h"

namespace {

// A scratch directory of the run's own, made once; never destroyed, as the exit handler that
// removes it needs its name.
const std::string& Scratch() {
  static const std::string& dir = *new std::string([] {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/nlc_archive_fuzz_XXXXXX";
    if (!mkdtemp(name.data())) std::abort();
    return name;
  }());
  return dir;
}

// The scratch directory goes when the fuzzer ends.
void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(Scratch(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool cleanup = std::atexit(RemoveScratch) == 0;
  (void)cleanup;
  const std::string input = Scratch() + "/NODELIST.Z01";
  const std::string output = Scratch() + "/QNL_DAT.BBS";
  {
    std::ofstream file(input, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::ostringstream out, err;
  const int status = tarvelin::nlc::RunNodelistCompiler({"--max-size", "16", "-o", output, input},
                                                        out, err, tarvelin::nlc::RunTime{0, true});
  if (status == tarvelin::nlc::kExitOk) {
    struct stat st;
    if (::stat(output.c_str(), &st) != 0 || st.st_size % 125 != 0) std::abort();
  } else if (status != tarvelin::nlc::kExitFailed) {
    std::abort();
  }
  for (const unsigned char c : err.str() + out.str())
    if ((c < 32 && c != '\n') || c == 127) std::abort();
  return 0;
}
