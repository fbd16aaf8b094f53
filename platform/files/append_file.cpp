#include "platform/files/append_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/own_link.h"
#include "platform/unique_fd.h"

namespace tarvelin::platform {

namespace {

constexpr int kMaxLinks = 8;  // links followed at the last component before giving up

int OpenForAppend(std::string path) {
  // O_NONBLOCK: opening a FIFO nobody reads fails at once instead of waiting for a reader.
  constexpr int kFlags =
      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  for (int links = 0; links <= kMaxLinks; ++links) {
    const int fd = ::open(path.c_str(), kFlags, 0644);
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
