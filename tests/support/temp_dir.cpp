#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tarvelin::testing {

void TempDir::EnterAsCurrent() {
  if (old_cwd_.empty()) old_cwd_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::TempDir(bool enter) {
  std::string tmpl = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") +
                     "/tarvelin-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
  if (enter) EnterAsCurrent();
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_, ec);
  // Read-only entries left by tests must not stop the clean-up.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(std::string_view name, std::string_view contents, int mode) const {
  const std::string p = name.starts_with("/") ? std::string(name) : Join(name);
  ::chmod(p.c_str(), 0644);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  out.close();
  ::chmod(p.c_str(), static_cast<mode_t>(mode));
}

void TempDir::Write(std::string_view name, const std::vector<std::uint8_t>& contents) const {
  Write(name, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string TempDir::Read(std::string_view name) const {
  return ReadWholeFile(name.starts_with("/") ? std::string(name) : Join(name))
      .value_or("<missing>");
}

bool TempDir::Exists(std::string_view name) const {
  return std::filesystem::exists(name.starts_with("/") ? std::string(name) : Join(name));
}

void TempDir::MakeDir(std::string_view name) const {
  std::filesystem::create_directories(Join(name));
}

std::vector<std::string> TempDir::Names(std::string_view subdirectory) const {
  std::vector<std::string> names;
  const std::string dir = subdirectory.empty() ? path_ : Join(subdirectory);
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

ino_t TempDir::Inode(std::string_view name) const {
  struct stat st;
  return ::stat(Join(name).c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace tarvelin::testing
