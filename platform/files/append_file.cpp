#include "platform/files/append_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelin::platform {

bool AppendToFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  // O_NONBLOCK: opening a FIFO nobody reads fails at once instead of waiting for a reader.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    ssize_t n;
    do n = ::write(fd, bytes.data(), bytes.size());
    while (n < 0 && errno == EINTR);
    ok = n == static_cast<ssize_t>(bytes.size());
  }
  ::close(fd);
  return ok;
}

}  // namespace tarvelin::platform
