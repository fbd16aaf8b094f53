// Shared by the fuzz targets: a private working directory, files written from the fuzz input,
// and ends of the program caught the way the entry point catches them.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "platform/program_end.h"

namespace tarvelin::fuzz {

// Enters a fresh temporary directory once per process.
inline void EnterScratchDirectory() {
  static bool done = false;
  if (done) return;
  done = true;
  char tmpl[] = "/tmp/tarvelin-fuzz-XXXXXX";
  if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) abort();
}

inline void WriteFile(const std::string& name, std::string_view data) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Runs fn; an end of the program (any exit code) is a normal outcome.
inline void RunCatchingEnd(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const platform::ProgramEnd&) {
  }
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tarvelin::fuzz
