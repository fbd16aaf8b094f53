// The DOS runtime's I/O error numbers, which the door uses as its exit code when a file
// operation fails. errno values are mapped to the nearest of them.
#pragma once

#include <optional>
#include <string>
#include <utility>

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

// A file operation that failed: the I/O error number a door ends with, and what failed on which
// file and why ("cannot read /node/EXITINFO.BBS: Input/output error"; empty when the number says
// it all), for the line on standard error.
struct IoFailure {
  int io_error = 0;
  std::string reason;
};

// What a file operation gives back: its value, or why it failed. No file operation ends the
// program; the kit and the applications decide what a failure means (doorkit/file_end.h).
template <typename T>
class [[nodiscard]] IoResult {
 public:
  IoResult(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  IoResult(IoFailure failure) : failure_(std::move(failure)) {}  // NOLINT
  bool ok() const { return !failure_.has_value(); }
  T& value() { return value_; }
  const IoFailure& failure() const { return *failure_; }

 private:
  T value_{};
  std::optional<IoFailure> failure_;
};

// The result of an operation that gives no value: done, or the failure.
struct IoDone {};
using IoStatus = IoResult<IoDone>;

}  // namespace tarvelin::platform
