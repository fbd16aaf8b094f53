#include "tools/nlc/output_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#include "nodelist/nodelist.h"
#include "platform/files/dos_file.h"
#include "platform/files/own_link.h"
#include "platform/unique_fd.h"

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

constexpr char kNothingWritten[] = "; nothing written";

// A link of another account at path, refused; "" for any other path.
std::string ForeignLink(const std::string& path) {
  std::string followed = path;
  if (platform::FollowOwnLinks(&followed) != platform::LinkFollow::kForeignLink) return "";
  return "tarvelin-nlc: " + platform::ForeignLinkText(followed) +
         " (only a link of the account the compiler runs as or of root is)" + kNothingWritten;
}

// What the file at path plainly is when it is a text nodelist or an archive ("is a text
// nodelist"), else "".
std::string ListAt(const std::string& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  std::uint8_t head[nodelist::kNotCompiledHeadSize];
  const ssize_t n = ::read(fd.get(), head, sizeof head);
  if (n <= 0) return "";
  const auto what = nodelist::NotACompiledNodelist({head, static_cast<std::size_t>(n)});
  return what ? what->substr(0, what->find(':')) : "";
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
  // A name ending in "/" is a directory even when there is none: the records are then not
  // written as a file of the directory's name.
  if (IsDirectory(given) || given.back() == '/')
    return Absolute(platform::ResolveDosName(InDirectory(given, "QNL_DAT.BBS")));
  return Absolute(platform::ResolveDosName(given));
}

std::string RefusedOutput(const std::string& path, bool directory_ok) {
  // A directory to write in is no file written: a link to it is the path's own business.
  if (directory_ok && IsDirectory(path)) return "";
  if (std::string foreign = ForeignLink(path); !foreign.empty()) return foreign;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  return "tarvelin-nlc: " + path + " is " + KindOf(st.st_mode) +
         ": the output must be a regular file or a directory" + kNothingWritten;
}

std::string InputAt(const std::string& path, const std::vector<std::string>& inputs) {
  struct stat out, in;
  if (::stat(path.c_str(), &out) != 0) return "";
  for (const std::string& input : inputs)
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      return input;
  return "";
}

bool SameFile(const std::string& a, const std::string& b) {
  std::string fa = a, fb = b;
  platform::FollowOwnLinks(&fa);
  platform::FollowOwnLinks(&fb);
  if (fa == fb) return true;
  struct stat sa, sb;
  return ::stat(fa.c_str(), &sa) == 0 && ::stat(fb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string RefusedOutputs(const std::string& output, const std::string& note,
                           const std::vector<std::string>& inputs) {
  if (std::string refused = RefusedOutput(output, false); !refused.empty()) return refused;
  if (std::string foreign = ForeignLink(note); !foreign.empty()) return foreign;
  if (const std::string input = InputAt(output, inputs); !input.empty())
    return "tarvelin-nlc: " + output + " is the input " + input + ": the output would replace it" +
           kNothingWritten;
  if (const std::string input = InputAt(note, inputs); !input.empty())
    return "tarvelin-nlc: " + note + ", the note of the lists compiled beside " + output +
           ", is the input " + input + ": the note would replace it" + kNothingWritten;
  if (SameFile(output, note))
    return "tarvelin-nlc: " + output +
           " would be both the nodelist and the note of the lists compiled: give the output a "
           "name that does not end in .SRC" +
           kNothingWritten;
  if (const std::string list = ListAt(output); !list.empty())
    return "tarvelin-nlc: " + output + " " + list +
           ", not a compiled nodelist: the output would replace it (is -o missing its "
           "directory?)" +
           kNothingWritten;
  return "";
}

}  // namespace tarvelin::nlc
