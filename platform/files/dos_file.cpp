#include "platform/files/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/end_report.h"
#include "platform/files/fault_hook.h"
#include "platform/files/io_error.h"
#include "platform/files/own_link.h"

namespace tarvelin::platform {

namespace {

// A path as the sysop reads it in a reason: absolute.
std::string Absolute(std::string_view posix_path) {
  if (!posix_path.empty() && posix_path[0] == '/') return std::string(posix_path);
  std::string dir = DirectoryShown("");
  if (posix_path.substr(0, 2) == "./") posix_path.remove_prefix(2);
  return dir + std::string(posix_path);
}

bool HasWildcard(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

// DOS wildcard match ignoring case: "*" any run, "?" any one character; "*.*" and a trailing
// ".*" also match names without an extension, as under DOS.
bool WildMatch(std::string_view pat, std::string_view name) {
  if (pat.size() >= 2 && pat.substr(pat.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    pat.remove_suffix(2);
  }
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || AsciiLower(pat[p]) == AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

std::vector<std::string> SplitComponents(std::string_view name, bool* absolute) {
  std::vector<std::string> parts;
  std::string cur;
  *absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) parts.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

std::string Join(const std::string& dir, const std::string& part) {
  if (dir.empty()) return part;
  if (dir.back() == '/') return dir + part;
  return dir + "/" + part;
}

// Finds the entry of dir equal to part ignoring case; empty when none or more than one.
std::string FindNoCase(const std::string& dir, const std::string& part) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  int matches = 0;
  while (dirent* e = readdir(d)) {
    if (EqualIgnoringCase(e->d_name, part)) {
      found = e->d_name;
      ++matches;
    }
  }
  closedir(d);
  return matches == 1 ? found : std::string();
}

// Resolves every component but the last; returns the directory and the last component.
std::pair<std::string, std::string> ResolveDirectoryPart(std::string_view dos_name) {
  bool absolute = false;
  std::vector<std::string> parts = SplitComponents(dos_name, &absolute);
  std::string dir = absolute ? "/" : "";
  if (parts.empty()) return {dir, ""};
  // A directory that exists as spelled has every component as spelled: one look for all of
  // them rather than one for each (a path walk at every file name a session opens).
  std::string exact = dir;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) exact = Join(exact, parts[i]);
  if (struct stat st; parts.size() > 1 && lstat(exact.c_str(), &st) == 0)
    return {exact, parts.back()};
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string candidate = Join(dir, part);
    struct stat st;
    if (part != "." && part != ".." && lstat(candidate.c_str(), &st) != 0) {
      std::string other = FindNoCase(dir, part);
      if (!other.empty()) candidate = Join(dir, other);
    }
    dir = candidate;
  }
  return {dir, parts.back()};
}

}  // namespace

std::string ResolveDosName(std::string_view dos_name) {
  auto [dir, last] = ResolveDirectoryPart(dos_name);
  if (last.empty()) return dir.empty() ? std::string(".") : dir;
  std::string candidate = Join(dir, last);
  struct stat st;
  if (last != "." && last != ".." && lstat(candidate.c_str(), &st) != 0) {
    std::string other = FindNoCase(dir, last);
    if (!other.empty()) candidate = Join(dir, other);
  }
  return candidate;
}

std::string ShownPath(std::string_view dos_name) {
  return Absolute(ResolveDosName(dos_name));
}

std::string CaseClash(std::string_view dos_name) {
  auto [dir, last] = ResolveDirectoryPart(dos_name);
  struct stat st;
  if (last.empty() || HasWildcard(last) || lstat(Join(dir, last).c_str(), &st) == 0) return {};
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (EqualIgnoringCase(e->d_name, last)) names.emplace_back(e->d_name);
  }
  closedir(d);
  if (names.size() < 2) return {};
  std::sort(names.begin(), names.end());
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text + " differ only in case, so neither is used";
}

namespace {

// Calls fn(path, stat) for every entry matching the pattern until fn returns true.
template <typename Fn>
bool SearchEntries(std::string_view dos_pattern, Fn fn) {
  auto [dir, last] = ResolveDirectoryPart(dos_pattern);
  if (last.empty()) return false;
  struct stat st;
  if (!HasWildcard(last)) {
    std::string path = ResolveDosName(dos_pattern);
    if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) return false;
    return fn(path, st);
  }
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool done = false;
  while (!done) {
    dirent* e = readdir(d);
    if (!e) break;
    if (!WildMatch(last, e->d_name)) continue;
    std::string path = Join(dir, e->d_name);
    if (stat(path.c_str(), &st) != 0) continue;
    done = fn(path, st);
  }
  closedir(d);
  return done;
}

}  // namespace

bool DosEntryExists(std::string_view dos_pattern) {
  return SearchEntries(dos_pattern, [](const std::string&, const struct stat&) { return true; });
}

std::optional<std::uint64_t> DosRegularFileSize(std::string_view dos_pattern) {
  std::optional<std::uint64_t> size;
  SearchEntries(dos_pattern, [&](const std::string&, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
  });
  return size;
}

std::optional<std::int64_t> DosEntryWrittenMs(std::string_view dos_pattern) {
  std::optional<std::int64_t> ms;
  SearchEntries(dos_pattern, [&](const std::string&, const struct stat& st) {
    // Any time_t: seconds beyond about 146 million years either way are taken as that far, so
    // the milliseconds never overflow and neither does the difference of two of them.
    constexpr std::int64_t kFarthestS = (std::int64_t{1} << 62) / 1000;
    const std::int64_t s = std::clamp<std::int64_t>(static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                                    -kFarthestS, kFarthestS);
    ms = s * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    return true;
  });
  return ms;
}

std::optional<std::string> CurrentDirectory() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return std::nullopt;
  return std::string(buf);
}

bool ChangeDirectory(std::string_view dos_name) {
  if (dos_name.empty()) return false;
  const std::string path = ResolveDosName(dos_name);
  return chdir(path.c_str()) == 0;
}

namespace {

// The I/O error, with what failed on which file and why.
IoFailure Failure(int io_error, std::string_view what, std::string_view path, int e) {
  return {io_error, FileFailureText(what, Absolute(path), e)};
}

IoFailure NotOpen(std::string_view path) {
  return Failure(kFileNotOpen, "file not open:", path, 0);
}

// Opens a file the door reads. Only a regular file will do: a FIFO or a device would make the
// door wait for ever in open(2) or read(2) (a FIFO without a writer, a tty without carrier),
// so it is opened without waiting (O_NONBLOCK, and never as our controlling tty), looked at,
// and treated as missing. A directory is access denied, as under DOS.
UniqueFd OpenFile(std::string_view dos_name, Access access, std::string* path_out,
                  OpenFailure* failure) {
  std::string path = ResolveDosName(dos_name);
  OpenFailure failed;
  UniqueFd fd;
  if (dos_name.empty()) {
    failed.error_number = ENOENT;
  } else if (FaultInjected("open")) {
    failed.error_number = errno;
  } else {
    // A file opened for writing is reached through no link of another account: a link planted
    // in a directory that account may write would have the door write where it points. The
    // file the own links lead to is opened without following any link swapped in meanwhile.
    std::string target = path;
    const LinkFollow follow =
        access == Access::kReadWrite ? FollowOwnLinks(&target) : LinkFollow::kFollowed;
    constexpr int kFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (follow != LinkFollow::kForeignLink) {
      fd.reset(open(target.c_str(),
                    (access == Access::kReadWrite ? O_RDWR | O_NOFOLLOW : O_RDONLY) | kFlags));
    }
    struct stat st;
    if (follow == LinkFollow::kForeignLink) {
      failed.error_number = EACCES;
      failed.foreign_link = target;
    } else if (!fd) {
      failed.error_number = errno;
    } else if (fstat(fd.get(), &st) != 0) {
      failed.error_number = errno;
    } else if (S_ISDIR(st.st_mode)) {
      failed.error_number = EISDIR;  // DOS refuses to open a directory as a file: access denied
    } else if (access == Access::kReadWrite && (st.st_mode & 0222) == 0) {
      // Nor does it open a read-only file for writing. A file without any write permission bit
      // is read-only here, also for root.
      failed.error_number = EACCES;
    } else if (!S_ISREG(st.st_mode)) {
      failed.error_number = ENOENT;
      failed.not_regular = true;
    } else {
      fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
      if (path_out) *path_out = std::move(path);
      return fd;
    }
  }
  fd.reset();
  if (failure) {
    failed.path = ShownPath(dos_name);
    *failure = std::move(failed);
  }
  return UniqueFd();
}

IoStatus CloseFile(UniqueFd& fd, const std::string& path) {
  if (FaultInjected("close")) {
    const int e = errno;
    fd.reset();
    return Failure(IoErrorForWrite(e), "cannot close", path, e);
  }
  if (const int e = fd.Close(); e != 0) return Failure(IoErrorForWrite(e), "cannot close", path, e);
  return IoDone{};
}

}  // namespace

std::string OpenFailure::Message(std::string_view what) const {
  if (not_regular) return FileFailureText(what, path, 0) + ": not a regular file";
  if (!foreign_link.empty())
    return FileFailureText(what, path, 0) + ": " + ForeignLinkText(foreign_link);
  if (error_number == ENOENT) {
    if (const std::string clash = CaseClash(path); !clash.empty())
      return FileFailureText(what, path, 0) + ": " + clash;
  }
  return FileFailureText(what, path, error_number);
}

int OpenFailure::IoErrorNumber() const {
  if (!foreign_link.empty()) return kAccessDenied;
  return IoErrorForOpen(error_number);
}

// ---- TextFile -------------------------------------------------------------------------------

std::optional<TextFile> TextFile::Open(std::string_view dos_name, OpenFailure* failure) {
  std::string path;
  UniqueFd fd = OpenFile(dos_name, Access::kReadOnly, &path, failure);
  if (!fd) return std::nullopt;
  return TextFile(std::move(fd), std::move(path));
}

int TextFile::Peek() {
  if (eof_) return -1;
  if (pos_ == len_) {
    if (!fd_) {
      Failed(NotOpen(path_));
      return -1;
    }
    ssize_t n;
    if (FaultInjected("read")) {
      n = -1;
    } else {
      do n = ::read(fd_.get(), buf_, sizeof buf_);
      while (n < 0 && errno == EINTR);
    }
    if (n < 0) {
      Failed(Failure(IoErrorForRead(errno), "cannot read", path_, errno));
      return -1;
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    if (n == 0) {
      eof_ = true;
      return -1;
    }
  }
  if (buf_[pos_] == 26) {  // Ctrl-Z ends the data
    eof_ = true;
    return -1;
  }
  return buf_[pos_];
}

void TextFile::SkipLineEnd() {
  int c = Peek();
  if (c == '\r') {
    Advance();
    if (Peek() == '\n') Advance();
  } else if (c == '\n') {
    Advance();
  }
}

void TextFile::SkipRestOfLine(std::size_t taken) {
  for (int c = Peek(); c >= 0 && c != '\r' && c != '\n'; c = Peek()) {
    if (line_limit_ != 0 && ++taken > line_limit_) return LineTooLong();
    Advance();
  }
  SkipLineEnd();
  ++line_number_;
}

void TextFile::Failed(IoFailure failure) {
  if (!failure_) failure_ = std::move(failure);
  eof_ = true;
}

void TextFile::LineTooLong() {
  Failed({kReadPastEnd, "line " + std::to_string(line_number_ + 1) + " of " + Absolute(path_) +
                            " is longer than " + std::to_string(line_limit_) + " bytes"});
}

std::string TextFile::ReadLine(std::size_t capacity) {
  std::string out;
  for (int c = Peek(); c >= 0 && c != '\r' && c != '\n' && out.size() < capacity; c = Peek()) {
    if (line_limit_ != 0 && out.size() >= line_limit_) {
      LineTooLong();
      break;
    }
    out.push_back(static_cast<char>(c));
    Advance();
  }
  SkipRestOfLine(out.size());
  return out;
}

char TextFile::ReadCharLine() {
  int c = Peek();
  if (c < 0) return 26;
  if (c == '\r' || c == '\n') {
    SkipLineEnd();
    ++line_number_;
    return '\r';
  }
  Advance();
  SkipRestOfLine(1);
  return static_cast<char>(c);
}

bool TextFile::AtEnd() {
  return Peek() < 0;
}

IoStatus TextFile::Close() {
  if (!fd_) Failed(NotOpen(path_));
  IoStatus closed = fd_ ? CloseFile(fd_, path_) : IoStatus(IoDone{});
  if (failure_) return *failure_;
  return closed;
}

// ---- RecordFile -----------------------------------------------------------------------------

std::optional<RecordFile> RecordFile::Open(std::string_view dos_name, Access access,
                                           OpenFailure* failure) {
  std::string path;
  UniqueFd fd = OpenFile(dos_name, access, &path, failure);
  if (!fd) return std::nullopt;
  return RecordFile(std::move(fd), std::move(path));
}

IoResult<std::size_t> RecordFile::ReadSome(std::span<std::uint8_t> out) {
  if (!fd_) return NotOpen(path_);
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n;
    if (FaultInjected("read")) {
      n = -1;
    } else {
      n = ::read(fd_.get(), out.data() + got, out.size() - got);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure(IoErrorForRead(errno), "cannot read", path_, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

IoStatus RecordFile::Read(std::span<std::uint8_t> out) {
  IoResult<std::size_t> got = ReadSome(out);
  if (!got.ok()) return got.failure();
  if (got.value() != out.size()) {
    return Failure(kReadPastEnd,
                   "short read: fewer than " + std::to_string(out.size()) + " bytes left in", path_,
                   0);
  }
  return IoDone{};
}

IoStatus RecordFile::Write(std::span<const std::uint8_t> data) {
  if (!fd_) return NotOpen(path_);
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n;
    if (FaultInjected("write")) {
      n = -1;
    } else {
      n = ::write(fd_.get(), data.data() + done, data.size() - done);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure(IoErrorForWrite(errno), "cannot write", path_, errno);
    }
    if (n == 0) return Failure(kDiskWriteError, "cannot write", path_, ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  return IoDone{};
}

IoStatus RecordFile::Seek(std::uint64_t offset) {
  if (!fd_) return NotOpen(path_);
  if (FaultInjected("lseek") || ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
    return Failure(IoErrorForRead(errno), "cannot seek in", path_, errno);
  return IoDone{};
}

IoResult<std::uint64_t> RecordFile::Size() {
  if (!fd_) return NotOpen(path_);
  struct stat st;
  if (FaultInjected("fstat") || ::fstat(fd_.get(), &st) != 0)
    return Failure(IoErrorForRead(errno), "cannot look at", path_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

IoStatus RecordFile::Close() {
  if (!fd_) return NotOpen(path_);
  return CloseFile(fd_, path_);
}

}  // namespace tarvelin::platform
