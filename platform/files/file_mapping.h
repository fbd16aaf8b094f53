// A read-only mapping of an open file, for a file that a session reads from start to end many
// times (the nodelist): every search after the first reads it in place, without copying it out
// of the page cache.
//
// A mapped file that is cut short in place while mapped (a sysop copying a new list over the
// old one with `cp`) would kill the process with SIGBUS at the first read of a page it no
// longer has. The mapping guards against that: a SIGBUS inside a live mapping puts a page of
// zeros in place of the missing one and marks the mapping as cut, so the reader can end with
// I/O error 100 (a short read) as it would have with read(2). A file replaced by rename keeps
// its old inode, so the mapping goes on reading the file as it was when it was mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarvelin::platform {

class FileMapping {
 public:
  // Maps the first `size` bytes of the open file `fd` (size > 0), followed by at least `slack`
  // readable bytes of no defined value. Nothing when the system refuses the mapping; the caller
  // then reads the file as before.
  static std::optional<FileMapping> Map(int fd, std::uint64_t size, std::size_t slack);

  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&& other) noexcept;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping();

  const std::uint8_t* data() const { return data_; }
  std::uint64_t size() const { return size_; }
  // True once a read touched a page that the file no longer had (it was cut short in place);
  // from that read on the mapping holds zeros there, not the file's bytes.
  bool Cut() const;

 private:
  FileMapping(std::uint8_t* data, std::uint64_t size, std::size_t length, int slot)
      : data_(data), size_(size), length_(length), slot_(slot) {}
  void Release();

  std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::size_t length_ = 0;  // of the whole reservation, slack included
  int slot_ = -1;           // in the table the SIGBUS handler looks at
};

}  // namespace tarvelin::platform
