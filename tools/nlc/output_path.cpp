#include "tools/nlc/output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/files/dos_file.h"

namespace tarvelin::nlc {

namespace {

// What a file that is not a regular file is, for a message.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Absolute(std::string path) {
  if (path.empty() || path.front() == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  while (path.starts_with("./")) path.erase(0, 2);
  const std::string dir = cwd;
  return (dir == "/" ? dir : dir + "/") + path;
}

std::string InDirectory(const std::string& dir, const std::string& name) {
  return (dir.back() == '/' ? dir : dir + "/") + name;
}

std::string OutputPath(const std::string& given) {
  if (given.empty()) return Absolute(platform::ResolveDosName("QNL_DAT.BBS"));
  if (IsDirectory(given))
    return Absolute(platform::ResolveDosName(InDirectory(given, "QNL_DAT.BBS")));
  return Absolute(platform::ResolveDosName(given));
}

std::string RefusedOutput(const std::string& path, bool directory_ok) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  if (directory_ok && S_ISDIR(st.st_mode)) return "";
  return "tarvelin-nlc: " + path + " is " + KindOf(st.st_mode) +
         ": the output must be a regular file or a directory; nothing written";
}

}  // namespace tarvelin::nlc
