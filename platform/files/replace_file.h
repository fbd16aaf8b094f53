// Replacing a file so that a reader never sees it missing or short: the new contents go to a
// temporary file in the same directory (".NAME.tmpXXXXXX"), are flushed to disk and renamed
// over the old name, which the file system does in one step. A reader that has the old file
// open goes on reading the old contents whole.
//
// What the replacement keeps, and why:
// - A symbolic link stays a link: the file it points to (through any chain of links, also one
//   that does not exist yet) is the one replaced, in its own directory. A sysop who links the
//   drop file or the nodelist to a shared place keeps the link, as an editor or "cp" would.
//   Only a link of the account the program runs as or of root is followed (own_link.h): one
//   of another account is refused (Step::kForeignLink) and nothing is written.
// - The old file's permission bits, set-id bits included, and its owner and group where the
//   process may set them (as root; a group it belongs to). The BBS that reads EXITINFO.BBS back
//   or the door's account that opens QNL_DAT.BBS for writing keeps its access. Where the owner
//   cannot be kept the new file belongs to the process, as after any replacement by rename.
// - A new file gets the mode of any newly created file, rw-rw-rw- less the umask; SetMode
//   gives the file a mode of the caller's choice instead, new or old.
// - Hard links to the old file keep the old contents: a rename cannot replace every name.
//
// Temporary files that a crash leaves behind keep the pattern ".NAME.tmpXXXXXX" (six letters
// or digits), so they can be found and removed. Its writer holds an exclusive flock(2) on a
// temporary file for as long as it has it open, and the lock goes with the writer's process:
// a temporary that can be locked is one whose writer is gone (RemoveAbandonedTemporaries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/files/io_error.h"

namespace tarvelin::platform {

// Why a replacement failed: the step, the errno of its call and the files involved. The old
// file is always left as it was and the temporary file removed.
struct ReplaceFailure {
  enum class Step { kCreate, kWrite, kSetMode, kFlush, kClose, kRename, kForeignLink };
  Step step = Step::kCreate;
  int error_number = 0;
  std::string target;     // the file being replaced (after following links); the link refused
  std::string temporary;  // the temporary file; for kCreate the directory it was to go in

  // "cannot write /nodes/.QNL_DAT.BBS.tmpA1b2C3: No space left on device".
  std::string Message() const;
  // The DOS I/O error number of the failure: a failed create is an open, the rest writes.
  int IoErrorNumber() const;
  // That number, with a reason that names the file the sysop knows (not the temporary one: the
  // old file is whole), followed by note.
  IoFailure AsIoFailure(std::string_view note = "") const;
};

// A replacement under way. Begin creates the temporary file; Write appends to it, in pieces of
// any size (gathered into whole blocks); Commit puts it in the old file's place. Prepare does
// everything but the rename, so a replacement can be made ready while there is room and put in
// place later by a Commit that needs no room at all (a rename). Destroying an
// uncommitted replacement, or calling Abort, removes the temporary file and leaves the old file
// as it was. A failure aborts the replacement; it is reported in *failure by the call that met
// it and again by every later Write and Commit, so a caller that streams may look only at
// Commit.
class FileReplacement {
 public:
  // Bytes gathered before a write unless Begin is told otherwise.
  static constexpr std::size_t kDefaultBlock = 64 * 1024;

  // path is a POSIX path as found (ResolveDosName), the file itself need not exist yet. Every
  // write but the last is of block bytes (or a multiple) at an offset that is a multiple of
  // block, so a large block lays the file out in large aligned pieces.
  static std::optional<FileReplacement> Begin(const std::string& path, ReplaceFailure* failure,
                                              std::size_t block = kDefaultBlock);

  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  ~FileReplacement();

  bool Write(std::span<const std::uint8_t> bytes, ReplaceFailure* failure);
  bool Write(std::string_view bytes, ReplaceFailure* failure);
  // Writes what is gathered, gives the temporary file the old file's mode and owner, flushes it
  // to disk and closes it; the temporary file then waits for Commit (or Abort). Once prepared,
  // Write fails.
  bool Prepare(ReplaceFailure* failure);
  // Prepares, where that has not been done, renames the temporary file over the old name and
  // flushes the directory.
  bool Commit(ReplaceFailure* failure);
  void Abort();
  // The permission bits the file gets at the commit, whatever the umask and the old file's mode
  // (its owner is still kept).
  void SetMode(unsigned mode) { mode_ = mode; }

  const std::string& target() const { return target_; }
  const std::string& temporary() const { return temporary_; }

 private:
  FileReplacement(int fd, int signal_slot, std::string dir, std::string target,
                  std::string temporary, std::size_t block);
  bool Fail(ReplaceFailure::Step step, ReplaceFailure* failure);
  bool WriteOut(const char* data, std::size_t size, ReplaceFailure* failure);

  int fd_ = -1;
  int signal_slot_ = -1;  // where a signal handler finds the temporary (RemoveOnSignals)
  std::size_t block_ = kDefaultBlock;
  std::string dir_, target_, temporary_;
  std::string pending_;                   // bytes gathered for the next whole block
  std::uint64_t written_ = 0;             // bytes written to the temporary file so far
  std::uint64_t writeback_from_ = 0;      // the first of them not yet sent on to the disk
  std::optional<ReplaceFailure> failed_;  // the first failure, kept for the later calls
  bool prepared_ = false;                 // closed and flushed, waiting for the rename
  std::optional<unsigned> mode_;          // SetMode's, else the old file's
};

// Removes the temporary files of replacements of the file at path (its links followed, as Begin
// does) whose writers are gone: regular files named "." + the file's name (in any letter case)
// + ".tmp" and six letters or digits, in its directory, that no process holds locked. Anything
// else is left alone, and so is a temporary a live writer is still writing.
void RemoveAbandonedTemporaries(const std::string& path);

// Hands each of those temporaries to visit, open for reading and locked (so its writer is gone),
// with its name; the ones visit returns true for are removed. A temporary may hold a copy that
// must not be lost: the caller reads it first.
void VisitAbandonedTemporaries(const std::string& path,
                               const std::function<bool(int fd, const std::string& name)>& visit);

// For a program that is not ended through its own exit procedure (the compiler): each of these
// signals removes the temporary files of the replacements under way, then ends the process as
// the signal would have.
void RemoveTemporariesOnSignals(std::initializer_list<int> signals);

// The whole new contents in one call; false and *failure on failure.
bool ReplaceFile(const std::string& path, std::string_view contents, ReplaceFailure* failure);

// The same with the failure as the door reports it (ReplaceFailure::AsIoFailure).
IoStatus ReplaceFileContents(const std::string& path, std::span<const std::uint8_t> contents);

}  // namespace tarvelin::platform
