#include "platform/files/append_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/files/own_link.h"
#include "platform/unique_fd.h"

namespace tarvelin::platform {

namespace {

constexpr int kMaxLinks = 8;  // links followed at the last component before giving up

// Opened for reading too where the account may (the last byte says whether the file ends on a
// line end), for writing alone otherwise.
int OpenOnce(const std::string& path, bool create) {
  // O_NONBLOCK: opening a FIFO nobody reads fails at once instead of waiting for a reader.
  const int flags =
      O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (create ? O_CREAT : 0);
  const int fd = ::open(path.c_str(), O_RDWR | flags, 0644);
  if (fd >= 0 || errno != EACCES) return fd;
  return ::open(path.c_str(), O_WRONLY | flags, 0644);
}

// The file opened for appending, following only links of our own or root's (ELOOP for another
// account's); *last is the path it was opened, or last tried, under.
int OpenForAppend(std::string path, bool create = true, std::string* last = nullptr) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    if (last) *last = path;
    const int fd = OpenOnce(path, create);
    if (fd >= 0 || errno != ELOOP) return fd;
    std::string target;
    if (!ReadOwnLink(path, &target)) {
      errno = ELOOP;
      return -1;
    }
    if (target.front() != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = std::move(target);
  }
  errno = ELOOP;
  return -1;
}

// The lock on the open file that the writers of one log take around an append, tried for at
// most about 20 ms: a writer holds it for the microseconds of one write, and another account
// that holds it for longer only costs the look at the file's end. Released when fd is closed.
bool LockBriefly(int fd) {
  for (int tries = 0; tries < 200; ++tries) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    ::usleep(100);
  }
  return false;
}

}  // namespace

bool AppendToFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  const UniqueFd fd(OpenForAppend(path));
  if (!fd) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A file that ends inside a line (one cut short where it could not be taken back) gets a line
  // end first, so this text starts on a line of its own. Its end is looked at under the lock
  // every writer takes for its append, since a line of several pages grows page by page.
  std::string text;
  char last = '\n';
  if (LockBriefly(fd.get()) && ::fstat(fd.get(), &st) == 0 && st.st_size > 0 &&
      ::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n')
    text = "\n";
  text += bytes;
  ssize_t n;
  do n = ::write(fd.get(), text.data(), text.size());
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(text.size())) return true;
  if (n > 0) {
    // Only part of it went in (the disk filled up, the file size limit): the part is taken back
    // where it is still the end of the file, so no half line is left for the next to join.
    const off_t end = ::lseek(fd.get(), 0, SEEK_CUR);
    if (end >= n && ::fstat(fd.get(), &st) == 0 && st.st_size == end)
      while (::ftruncate(fd.get(), end - n) != 0 && errno == EINTR) {
      }
  }
  return false;
}

AppendLook LookAtAppend(const std::string& path) {
  AppendLook look;
  std::string last;
  const UniqueFd fd(path.empty() ? -1 : OpenForAppend(path, false, &last));
  const int error = path.empty() ? ENOENT : errno;
  struct stat st;
  if (fd) {
    look.exists = true;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) look.problem = "not a regular file";
    return look;
  }
  if (error == ELOOP) {
    look.exists = true;
    look.problem = "a symbolic link of another account (or a loop of links): not followed";
    return look;
  }
  if (error != ENOENT) {
    look.exists = ::lstat(last.c_str(), &st) == 0;
    look.problem = std::strerror(error);
    return look;
  }
  // Not there: made at the first line, where the directory lets this account.
  look.directory = last.substr(0, last.rfind('/') + 1);
  if (::faccessat(AT_FDCWD, look.directory.empty() ? "." : look.directory.c_str(), W_OK | X_OK,
                  AT_EACCESS) != 0)
    look.problem = std::strerror(errno);
  return look;
}

}  // namespace tarvelin::platform
