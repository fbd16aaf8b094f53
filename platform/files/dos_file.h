// Files with DOS names on a POSIX file system.
//
// Names come from the configuration and the drop files as DOS wrote them: either "\" or "/"
// separates directories, and every component is matched case-insensitively (an exact match
// first, otherwise the one entry of that directory that equals it ignoring case), because BBS
// packages write DORINFO1.DEF, dorinfo1.def or Exitinfo.Bbs as they please. A file rewritten by
// the door keeps the name under which it was found.
//
// Every operation is tested at once: a failure ends the program with the DOS I/O error number
// (io_error.h), except where a function returns an error for its caller to act on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvelin::platform {

// The POSIX path for a DOS name: separators turned to "/", each existing component replaced by
// the entry it matches. Components that match nothing are kept as given, so opening the result
// fails with "not found" as it should.
std::string ResolveDosName(std::string_view dos_name);

// A DOS name as a reason for the sysop shows it: resolved, and absolute (a relative name after
// the current directory), so a log line says which file was meant.
std::string ShownPath(std::string_view dos_name);

// The reason for a failed TextFile::Open or RecordFile::Open of dos_name, given the errno it
// left: "what PATH: errno text", or "what PATH: not a regular file" for a FIFO or a device.
// Call it right after the failed open.
std::string OpenFailureText(std::string_view what, std::string_view dos_name, int errno_value);

// Directory search: true when an entry matches (directories included). The last component may
// hold the DOS wildcards "*" and "?", matched case-insensitively.
bool DosEntryExists(std::string_view dos_pattern);

// Directory search among regular files only: the size of the first match, or nullopt.
std::optional<std::uint64_t> DosRegularFileSize(std::string_view dos_pattern);

// When the first entry matching the pattern was last written, in milliseconds of the real-time
// clock, or nullopt when there is none.
std::optional<std::int64_t> DosEntryWrittenMs(std::string_view dos_pattern);

// The current directory and changing it (for the drop-file directory check). nullopt or false
// on failure.
std::optional<std::string> CurrentDirectory();
bool ChangeDirectory(std::string_view dos_name);

// A DOS text file opened for reading. Lines end at CR (an LF right after it belongs to the same
// line end) and also at a lone LF, as POSIX tools write them. Ctrl-Z (26) or the end of the file
// ends the data.
class TextFile {
 public:
  // Opens for reading; on failure returns nullopt and puts the I/O error number in *io_error
  // (errno tells why). Only a regular file opens: a FIFO or a device counts as missing.
  static std::optional<TextFile> Open(std::string_view dos_name, int* io_error = nullptr);

  TextFile(TextFile&& other) noexcept;
  TextFile& operator=(TextFile&& other) noexcept;
  ~TextFile();

  // ReadLn into a text of the given capacity: the characters up to the end of the line, the end
  // of the data or the capacity, then the rest of the line and its line end are skipped.
  std::string ReadLine(std::size_t capacity);
  // Read of one character, then the rest of the line skipped. An empty line gives CR (a lone LF
  // line end reads as CR too); at the end of the data the character is 26.
  char ReadCharLine();
  bool AtEnd();
  void Close();

 private:
  TextFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int Peek();  // next byte, or -1 at the end of the data
  void Advance() { ++pos_; }
  void SkipLineEnd();
  void SkipRestOfLine();

  int fd_ = -1;
  std::string path_;
  unsigned char buf_[4096] = {};
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

// A file of records, opened read-write with sharing allowed (the DOS open mode 42h), so a
// read-only file fails to open, as it would for the door under DOS. No locks are taken. As for
// text files, only a regular file opens; on failure errno tells why.
class RecordFile {
 public:
  static std::optional<RecordFile> Open(std::string_view dos_name, int* io_error = nullptr);

  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  ~RecordFile();

  // Reads exactly out.size() bytes at the current position; fewer is I/O error 100.
  void Read(std::span<std::uint8_t> out);
  // Reads up to out.size() bytes; returns how many (0 at the end). Errors end the program.
  std::size_t ReadSome(std::span<std::uint8_t> out);
  void Write(std::span<const std::uint8_t> data);
  void Seek(std::uint64_t offset);
  std::uint64_t Size();
  void Close();
  bool is_open() const { return fd_ >= 0; }
  // The descriptor, for mapping the file; the RecordFile keeps owning it.
  int fd() const { return fd_; }
  // The POSIX path under which the file was found.
  const std::string& path() const { return path_; }

 private:
  RecordFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace tarvelin::platform
