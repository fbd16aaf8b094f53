#include "platform/same_file.h"

#include <sys/stat.h>

namespace tarvelin::platform {

bool SameFile(int fd_a, int fd_b) {
  struct stat a {};
  struct stat b {};
  if (fstat(fd_a, &a) != 0 || fstat(fd_b, &b) != 0) return false;
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

}  // namespace tarvelin::platform
