// A temporary directory for tests that work on real files (drop files, EXITINFO.BBS, the
// nodelist): made with mkdtemp, removed with everything in it at the end. EnterAsCurrent makes
// it the current directory until the ScratchDir goes away, for code that looks in ".".
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvelin::testing {

class ScratchDir {
 public:
  ScratchDir() {
    char name[] = "/tmp/tarvelin-test-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~ScratchDir() {
    if (!saved_cwd_.empty() && chdir(saved_cwd_.c_str()) != 0) {
      // Nothing sensible to do in a destructor; the next test starts from wherever we are.
    }
    RemoveTree(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void EnterAsCurrent() {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) throw std::runtime_error("getcwd failed");
    saved_cwd_ = buf;
    if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
  }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(*this / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
  }
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    Write(name, std::string(bytes.begin(), bytes.end()));
  }
  void MakeDirectory(const std::string& name) const {
    if (mkdir((*this / name).c_str(), 0755) != 0) throw std::runtime_error("mkdir failed");
  }
  // The whole file, or "<missing>" when it cannot be read.
  std::string Read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The names in the directory (without "." and ".."), sorted.
  std::vector<std::string> Names() const { return List(path_); }
  ino_t Inode(const std::string& name) const {
    struct stat st;
    return stat((*this / name).c_str(), &st) == 0 ? st.st_ino : 0;
  }

 private:
  static std::vector<std::string> List(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static void RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      for (const auto& n : List(path)) RemoveTree(path + "/" + n);
      rmdir(path.c_str());
    } else {
      unlink(path.c_str());
    }
  }

  std::string path_;
  std::string saved_cwd_;
};

}  // namespace tarvelin::testing
