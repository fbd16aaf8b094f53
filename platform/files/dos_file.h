// Files with DOS names on a POSIX file system.
//
// Names come from the configuration and the drop files as DOS wrote them: either "\" or "/"
// separates directories, and every component is matched case-insensitively (an exact match
// first, otherwise the one entry of that directory that equals it ignoring case), because BBS
// packages write DORINFO1.DEF, dorinfo1.def or Exitinfo.Bbs as they please. A file rewritten by
// the door keeps the name under which it was found.
//
// Every operation is tested at once, and none ends the program: a failure comes back to the
// caller with the DOS I/O error number and its reason (IoFailure, io_error.h), for the kit or
// the application to end the program with (doorkit/file_end.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files/io_error.h"
#include "platform/unique_fd.h"

namespace tarvelin::platform {

// The POSIX path for a DOS name: separators turned to "/", each existing component replaced by
// the entry it matches. Components that match nothing are kept as given, so opening the result
// fails with "not found" as it should.
std::string ResolveDosName(std::string_view dos_name);

// A DOS name as a reason for the sysop shows it: resolved, and absolute (a relative name after
// the current directory), so a log line says which file was meant.
std::string ShownPath(std::string_view dos_name);

// Why a TextFile or RecordFile did not open: the errno of the open (or the refusal that stands
// for one), whether the file was refused for not being a regular file, and the file as the
// sysop knows it (ShownPath).
struct OpenFailure {
  int error_number = 0;
  bool not_regular = false;  // a FIFO or a device: counted as missing (error_number ENOENT)
  // A file opened for writing named by a symbolic link of another account (own_link.h), which
  // is not followed: that link; access denied.
  std::string foreign_link;
  std::string path;

  // "cannot open /node/EXITINFO.BBS: Permission denied", or "...: not a regular file"; `what`
  // replaces "cannot open".
  std::string Message(std::string_view what = "cannot open") const;
  // The DOS I/O error number of the failed open.
  int IoErrorNumber() const;
  // The I/O error number and Message() together.
  IoFailure AsIoFailure() const { return {IoErrorNumber(), Message()}; }
};

// How a record file is opened. Files the door only reads (the nodelist, display files) are
// opened read-only, so a list shared read-only with the door's account opens. EXITINFO.BBS,
// which the door writes back, is opened read-write with sharing allowed (the DOS open mode
// 42h): there a read-only file fails to open, as it would for the door under DOS.
enum class Access { kReadOnly, kReadWrite };

// Why a DOS name matches nothing although entries equal to it ignoring case are there: more
// than one of them (DORINFO1.DEF and Dorinfo1.def), so no one of them is the file meant.
// "DORINFO1.DEF and Dorinfo1.def differ only in case, so neither is used"; empty when that is
// not why (there is an entry of exactly the name, one that matches, or none). An OpenFailure's
// Message adds it to a "not found".
std::string CaseClash(std::string_view dos_name);

// Directory search: true when an entry matches (directories included). The last component may
// hold the DOS wildcards "*" and "?", matched case-insensitively.
bool DosEntryExists(std::string_view dos_pattern);

// Directory search among regular files only: the size of the first match, or nullopt.
std::optional<std::uint64_t> DosRegularFileSize(std::string_view dos_pattern);

// When the first entry matching the pattern was last written, in milliseconds of the real-time
// clock, or nullopt when there is none. Any file time gives a value within +-2^62, so two of
// them can be subtracted.
std::optional<std::int64_t> DosEntryWrittenMs(std::string_view dos_pattern);

// The current directory and changing it (for the drop-file directory check). nullopt or false
// on failure.
std::optional<std::string> CurrentDirectory();
bool ChangeDirectory(std::string_view dos_name);

// A DOS text file opened for reading. Lines end at CR (an LF right after it belongs to the same
// line end) and also at a lone LF, as POSIX tools write them. Ctrl-Z (26) or the end of the file
// ends the data. A failure (a read, a line over the limit) ends the data there and is kept: the
// reads after it find the end, and Close reports it, so a caller reads its lines and learns at
// Close whether they are the file's.
class TextFile {
 public:
  // Opens for reading; on failure returns nullopt and says why in *failure. Only a regular file
  // opens: a FIFO or a device counts as missing.
  static std::optional<TextFile> Open(std::string_view dos_name, OpenFailure* failure = nullptr);

  TextFile(TextFile&& other) noexcept = default;
  TextFile& operator=(TextFile&& other) noexcept = default;

  // ReadLn into a text of the given capacity: the characters up to the end of the line, the end
  // of the data or the capacity, then the rest of the line and its line end are skipped.
  std::string ReadLine(std::size_t capacity);
  // Read of one character, then the rest of the line skipped. An empty line gives CR (a lone LF
  // line end reads as CR too); at the end of the data the character is 26.
  char ReadCharLine();
  bool AtEnd();
  // Closes the file; the first failure met while reading it, or the close's own.
  IoStatus Close();
  // The first failure met so far, if any.
  const std::optional<IoFailure>& failure() const { return failure_; }
  // From here on a line (its characters, not its line end) longer than max_bytes is a failure
  // with I/O error 100 that names the line and the file: a file that should hold short lines
  // (a drop file) but holds one without end is not read for minutes. 0: no limit.
  void LimitLineLength(std::size_t max_bytes) { line_limit_ = max_bytes; }

 private:
  TextFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  int Peek();  // next byte, or -1 at the end of the data
  void Advance() { ++pos_; }
  void SkipLineEnd();
  // taken: the characters of the line consumed before.
  void SkipRestOfLine(std::size_t taken);
  // Keeps the first failure and ends the data.
  void Failed(IoFailure failure);
  void LineTooLong();

  UniqueFd fd_;
  std::string path_;
  unsigned char buf_[4096] = {};
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  std::size_t line_limit_ = 0;
  unsigned long line_number_ = 0;  // lines read so far
  std::optional<IoFailure> failure_;
};

// A file of records, opened as `access` says. No locks are taken. As for text files, only a
// regular file opens.
class RecordFile {
 public:
  static std::optional<RecordFile> Open(std::string_view dos_name,
                                        Access access = Access::kReadOnly,
                                        OpenFailure* failure = nullptr);

  RecordFile(RecordFile&& other) noexcept = default;
  RecordFile& operator=(RecordFile&& other) noexcept = default;

  // Reads exactly out.size() bytes at the current position; fewer is I/O error 100.
  IoStatus Read(std::span<std::uint8_t> out);
  // Reads up to out.size() bytes; gives how many (0 at the end).
  IoResult<std::size_t> ReadSome(std::span<std::uint8_t> out);
  IoStatus Write(std::span<const std::uint8_t> data);
  IoStatus Seek(std::uint64_t offset);
  IoResult<std::uint64_t> Size();
  IoStatus Close();
  // The descriptor, for mapping the file; the RecordFile keeps owning it.
  int fd() const { return fd_.get(); }
  // The POSIX path under which the file was found.
  const std::string& path() const { return path_; }

 private:
  RecordFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  std::string path_;
};

}  // namespace tarvelin::platform
