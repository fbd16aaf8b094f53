// A temporary directory for file tests, removed with everything in it at the end; optionally
// made the current directory for the test's lifetime.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin::testing {

// The whole file at path as bytes, or nullopt when it cannot be opened.
std::optional<std::string> ReadWholeFile(const std::string& path);

class TempDir {
 public:
  explicit TempDir(bool enter = false);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(std::string_view name) const { return path_ + "/" + std::string(name); }
  std::string operator/(std::string_view name) const { return Join(name); }
  // Makes the directory the current one until the TempDir goes away.
  void EnterAsCurrent();
  // Writes a file (relative names are taken inside the directory).
  void Write(std::string_view name, std::string_view contents, int mode = 0644) const;
  void Write(std::string_view name, const std::vector<std::uint8_t>& contents) const;
  // The whole file, or "<missing>" when it cannot be read.
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  void MakeDir(std::string_view name) const;
  // The names in the directory, or in a subdirectory of it (without "." and ".."), sorted.
  std::vector<std::string> Names(std::string_view subdirectory = {}) const;
  ino_t Inode(std::string_view name) const;

 private:
  std::string path_;
  std::string old_cwd_;
};

}  // namespace tarvelin::testing
