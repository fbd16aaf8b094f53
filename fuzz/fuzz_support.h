// Shared by the fuzz targets: a private working directory, files written from the fuzz input,
// and ends of the program caught the way the entry point catches them.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "platform/program_end.h"

namespace tarvelin::fuzz {

// Enters a fresh temporary directory once per process, removed again at exit. It lies in
// memory (/dev/shm) where there is such a place: on a disk file system every rewrite of a
// truncated file is flushed when it is closed, which makes a run a hundred times slower.
inline void EnterScratchDirectory() {
  static std::string dir;
  if (!dir.empty()) return;
  std::error_code ec;
  const bool in_memory =
      std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0;
  std::string tmpl = std::string(in_memory ? "/dev/shm" : "/tmp") + "/tarvelin-fuzz-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr || chdir(tmpl.c_str()) != 0) abort();
  dir = tmpl;
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  });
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

// Every Ctrl-F and Ctrl-K code of the display files, for targets that show a caller's record.
inline std::string EveryDisplayCode() {
  std::string out;
  for (char code : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ012")) out += {'\x06', code};
  for (char code : std::string_view("AFIJMORSTUVWXYZ012")) out += {'\x0b', code};
  return out + "\r\n";
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Cuts a stream into pieces of 0 to 15 bytes, their lengths drawn from a small generator that
// the seed starts: the same input always gives the same cuts, and a different first byte of the
// input gives different ones.
class Splitter {
 public:
  explicit Splitter(std::uint8_t seed) : state_(seed * 2654435761u + 1) {}
  std::size_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) & 15;
  }

 private:
  std::uint32_t state_;
};

// Calls piece(bytes) for consecutive pieces of text that together are the whole of it.
inline void ForEachPiece(std::string_view text, std::uint8_t seed,
                         const std::function<void(std::string_view)>& piece) {
  Splitter split(seed);
  while (!text.empty()) {
    const std::size_t n = std::min(split.Next(), text.size());
    piece(text.substr(0, n));
    text.remove_prefix(n);
  }
}

}  // namespace tarvelin::fuzz
