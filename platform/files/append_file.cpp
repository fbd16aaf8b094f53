#include "platform/files/append_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace tarvelin::platform {

namespace {

constexpr int kMaxLinks = 8;  // links followed at the last component before giving up

// The link that path names, opened as the link itself, may be followed: its owner is the
// account we run as or root. Its target in *target (relative to the link's directory).
bool OwnLink(const std::string& path, std::string* target) {
  const UniqueFd link(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!link) return false;
  struct stat st;
  char buf[PATH_MAX];
  ssize_t n = -1;
  // The owner and the target are read from the one link opened, so a link swapped in
  // meanwhile is never the one followed.
  if (::fstatat(link.get(), "", &st, AT_EMPTY_PATH) == 0 && S_ISLNK(st.st_mode) &&
      (st.st_uid == ::geteuid() || st.st_uid == 0))
    n = ::readlinkat(link.get(), "", buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return false;
  target->assign(buf, static_cast<std::size_t>(n));
  return true;
}

int OpenForAppend(std::string path) {
  // O_NONBLOCK: opening a FIFO nobody reads fails at once instead of waiting for a reader.
  constexpr int kFlags =
      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  for (int links = 0; links <= kMaxLinks; ++links) {
    const int fd = ::open(path.c_str(), kFlags, 0644);
    if (fd >= 0 || errno != ELOOP) return fd;
    std::string target;
    if (!OwnLink(path, &target)) {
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

}  // namespace

bool AppendToFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  const UniqueFd fd(OpenForAppend(path));
  if (!fd) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  ssize_t n;
  do n = ::write(fd.get(), bytes.data(), bytes.size());
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(bytes.size());
}

}  // namespace tarvelin::platform
