#include "platform/files/io_error.h"

#include <cerrno>

namespace tarvelin::platform {

namespace {

int Common(int e, int fallback) {
  switch (e) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    case EBADF:
      return kFileNotOpen;
    default:
      return fallback;
  }
}

}  // namespace

int IoErrorForOpen(int e) {
  return Common(e, kAccessDenied);
}
int IoErrorForWrite(int e) {
  return Common(e, kDiskWriteError);
}
int IoErrorForRead(int e) {
  return Common(e, kReadPastEnd);
}

}  // namespace tarvelin::platform
