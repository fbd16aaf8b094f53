#include "tools/nlc/input_files.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace tarvelin::nlc {

namespace {

std::string SystemError(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

enum class ArchiveResult { kNotArchive, kRead, kBroken };

// Compiles every regular file of the archive held in bytes. kNotArchive when libarchive does
// not recognise the bytes as one of the archive formats enabled here.
ArchiveResult CompileArchive(const std::string& name, const std::string& bytes,
                             NodelistCompiler& compiler) {
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  // Formats with their own compression only: no stream filters, which libarchive may hand to
  // external programs, so the input never chooses a program to run.
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return ArchiveResult::kNotArchive;

  archive_entry* entry = nullptr;
  bool first = true;
  std::string text;
  while (true) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      // A text file gets this far with no format bidding for it.
      if (first && archive_format(a.get()) == 0) return ArchiveResult::kNotArchive;
      compiler.AddMessage(name + ": broken archive: " + archive_error_string(a.get()));
      return ArchiveResult::kBroken;
    }
    first = false;
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const char* entry_name = archive_entry_pathname(entry);
    const std::string label = name + ":" + (entry_name ? entry_name : "?");
    text.clear();
    char buf[65536];
    la_ssize_t n = 0;
    while ((n = archive_read_data(a.get(), buf, sizeof buf)) > 0)
      text.append(buf, static_cast<std::size_t>(n));
    if (n < 0) {
      compiler.AddMessage(label + ": cannot unpack: " + archive_error_string(a.get()));
      continue;
    }
    compiler.AddFile(label, text);
  }
  return ArchiveResult::kRead;
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::string* contents, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = SystemError("cannot read");
    return false;
  }
  contents->clear();
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    *error = SystemError("cannot read");
    return false;
  }
  if (st.st_size > 0) contents->reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = SystemError("cannot read");
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    contents->append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool CompileInputFile(const std::string& path, NodelistCompiler& compiler) {
  std::string bytes, error;
  if (!ReadFileBytes(path, &bytes, &error)) {
    compiler.AddMessage(path + ": " + error);
    return false;
  }
  switch (CompileArchive(path, bytes, compiler)) {
    case ArchiveResult::kNotArchive:
      compiler.AddFile(path, bytes);
      return true;
    case ArchiveResult::kRead:
      return true;
    case ArchiveResult::kBroken:
      return false;
  }
  return false;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view contents, std::string* error) {
  std::string dir = ".", base = path;
  if (const auto slash = path.rfind('/'); slash != std::string::npos) {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
  std::string tmp = (dir == "/" ? std::string("/") : dir + "/") + "." + base + ".tmpXXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    *error = SystemError("cannot create a temporary file in " + dir);
    return false;
  }
  auto fail = [&](std::string_view what) {
    *error = SystemError(what);
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  };

  struct stat old_st;
  const mode_t mode = ::stat(path.c_str(), &old_st) == 0 ? (old_st.st_mode & 07777) : 0644;
  if (::fchmod(fd, mode) != 0) return fail("cannot set the mode of " + tmp);
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return fail("cannot write " + tmp);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("cannot flush " + tmp);
  if (::close(fd) != 0) {
    *error = SystemError("cannot write " + tmp);
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = SystemError("cannot rename " + tmp + " to " + path);
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable; a failure here no longer puts the file at risk.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace tarvelin::nlc
