// A temporary directory for file tests, removed with everything in it at the end; optionally
// made the current directory for the test's lifetime.
#pragma once

#include <string>
#include <string_view>

namespace tarvelin::testing {

class TempDir {
 public:
  explicit TempDir(bool enter = false);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes a file (relative names are taken inside the directory).
  void Write(std::string_view name, std::string_view contents, int mode = 0644) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  void MakeDir(std::string_view name) const;

 private:
  std::string path_;
  std::string old_cwd_;
};

}  // namespace tarvelin::testing
