// The DOS runtime's I/O error numbers, which the door uses as its exit code when a file
// operation fails. errno values are mapped to the nearest of them.
#pragma once

#include <string>

namespace tarvelin::platform {

enum IoError : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kReadPastEnd = 100,     // read past the end, or a short read
  kDiskWriteError = 101,  // write failure or disk full
  kFileNotOpen = 103,
};

// ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE 4; EACCES, EPERM, EROFS, EISDIR,
// ETXTBSY, EBUSY 5; ENOSPC, EDQUOT, EFBIG 101; EBADF 103; anything else 5 for an open, 100 for
// a read and 101 for a write.
int IoErrorForOpen(int errno_value);
int IoErrorForWrite(int errno_value);
int IoErrorForRead(int errno_value);

// Ends the program with the I/O error number; with a reason (what failed, the path, the errno
// text), recorded for the line on standard error first.
[[noreturn]] void HaltIoError(int io_error);
[[noreturn]] void HaltIoError(int io_error, std::string reason);

}  // namespace tarvelin::platform
