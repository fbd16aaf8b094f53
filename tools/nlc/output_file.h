// Writing an output file in pieces so that a reader sees either the old file or the whole new
// one: a temporary file in the same directory takes the pieces, and only Commit flushes it to
// disk and renames it over the target. Abort, or destroying the writer before Commit, removes
// the temporary file and leaves the old one as it was.
//
// The old file's permission bits are kept, so a mode the sysop set for the door's account
// stays; a new file gets rw-r--r-- (not the owner-only mode of a bare temporary file).
#pragma once

#include <string>
#include <string_view>

namespace tarvelin::nlc {

class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter() { Abort(); }

  // Creates the temporary file for path; false with *error set when it cannot.
  bool Open(const std::string& path, std::string* error);
  // Appends bytes; a failure is kept and reported by Commit.
  void Write(std::string_view bytes);
  // Flushes and renames over the target; false with *error set on any failure (then nothing
  // is replaced and the temporary file is gone).
  bool Commit(std::string* error);
  void Abort();

 private:
  int fd_ = -1;
  std::string path_, dir_, tmp_;
  std::string error_;
};

// The whole contents at once.
bool ReplaceFileAtomically(const std::string& path, std::string_view contents, std::string* error);

}  // namespace tarvelin::nlc
