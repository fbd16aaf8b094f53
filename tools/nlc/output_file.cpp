#include "tools/nlc/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarvelin::nlc {

namespace {

std::string SystemError(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

bool AtomicFileWriter::Open(const std::string& path, std::string* error) {
  Abort();
  path_ = path;
  dir_ = ".";
  std::string base = path;
  if (const auto slash = path.rfind('/'); slash != std::string::npos) {
    dir_ = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
  tmp_ = (dir_ == "/" ? std::string("/") : dir_ + "/") + "." + base + ".tmpXXXXXX";
  fd_ = ::mkostemp(tmp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    *error = SystemError("cannot create a temporary file in " + dir_);
    return false;
  }
  struct stat old_st;
  const mode_t mode = ::stat(path.c_str(), &old_st) == 0 ? (old_st.st_mode & 07777) : 0644;
  if (::fchmod(fd_, mode) != 0) {
    *error = SystemError("cannot set the mode of " + tmp_);
    Abort();
    return false;
  }
  error_.clear();
  return true;
}

void AtomicFileWriter::Write(std::string_view bytes) {
  if (fd_ < 0 || !error_.empty()) return;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      error_ = SystemError("cannot write " + tmp_);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool AtomicFileWriter::Commit(std::string* error) {
  if (fd_ < 0) {
    *error = "nothing to write";
    return false;
  }
  if (error_.empty() && ::fsync(fd_) != 0) error_ = SystemError("cannot flush " + tmp_);
  if (::close(fd_) != 0 && error_.empty()) error_ = SystemError("cannot write " + tmp_);
  fd_ = -1;
  if (error_.empty() && ::rename(tmp_.c_str(), path_.c_str()) != 0)
    error_ = SystemError("cannot rename " + tmp_ + " to " + path_);
  if (!error_.empty()) {
    ::unlink(tmp_.c_str());
    *error = error_;
    return false;
  }
  // Make the rename itself durable; a failure here no longer puts the file at risk.
  const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void AtomicFileWriter::Abort() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(tmp_.c_str());
  fd_ = -1;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view contents, std::string* error) {
  AtomicFileWriter writer;
  if (!writer.Open(path, error)) return false;
  writer.Write(contents);
  return writer.Commit(error);
}

}  // namespace tarvelin::nlc
