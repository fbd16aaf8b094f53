// The kit's side of EXITINFO.BBS: the conversions of the file between the BBS's 644-byte layout
// and the door's 476-byte one, the putting back of a copy a killed door left, and the exit
// procedure that converts the file back and releases the line.
//
// The DOS door deleted the file and created it anew for each conversion, so a failure after the
// delete left the BBS with no caller record at all. Here the new layout is written to a
// temporary file beside the old one, flushed and renamed over it (ReplaceFileContents): at
// every moment EXITINFO.BBS exists whole, in the old layout or the new one, and a failure ends
// the program with the I/O error number while the old file stays as it was.
//
// The conversion back must never leave the BBS the door's layout, yet it comes at the end,
// when the disk may have filled. So the conversion at start first writes the BBS's own file,
// as it is, beside it as a prepared replacement (the session does not start without the room
// for it); should the conversion back fail, that file is renamed into place, which needs no
// room: the BBS gets its record as it was before the session (a visitor's new level and flags
// are lost then, its own data never), and the door still ends with the I/O error. A door
// killed during its session (SIGKILL runs no exit procedure) leaves that file beside the one in
// the door's layout: the next session puts it back before anything else.
//
// The conversion back starts from the BBS's file as the BBS wrote it, kept in memory, and
// carries over only the bytes of the door's record that the session changed: a session that
// changed nothing gives the BBS its file back byte for byte.
#include "doorkit/kit_exitinfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include "doorkit/exit_codes.h"
#include "doorkit/file_end.h"
#include "doorkit/helpers.h"
#include "doorkit/kit.h"
#include "platform/end_report.h"
#include "platform/files/dos_file.h"
#include "platform/program_end.h"

namespace tarvelin::doorkit {

namespace {

// The record of the file at name, read whole; ends the program when it cannot be opened.
template <typename Record>
Record ReadRecord(std::string_view name, std::string* path) {
  platform::RecordFile file = OpenOrEnd<platform::RecordFile>(name, platform::Access::kReadWrite);
  Record record;
  OrEnd(file.Read(record.bytes));
  *path = file.path();  // the name under which the file was found
  OrEnd(file.Close());
  return record;
}

// The BBS's 644-byte file in the temporary open at fd, when it is the one record was converted
// from.
std::optional<QuickBbsExitInfo> CopyOf(const ExitInfoRecord& record, int fd) {
  QuickBbsExitInfo copy;
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(copy.bytes.size()))
    return std::nullopt;
  if (::pread(fd, copy.bytes.data(), copy.bytes.size(), 0) !=
      static_cast<ssize_t>(copy.bytes.size()))
    return std::nullopt;
  if (!ConvertedFrom(record, copy)) return std::nullopt;
  return copy;
}

}  // namespace

std::uint32_t FileSizeOf(std::string_view name) {
  // A size beyond 32 bits is never 644, so it is reported as the largest 32-bit value rather
  // than cut to a small one.
  auto size = platform::DosRegularFileSize(name);
  if (!size) return 0;
  return *size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(*size);
}

ExitInfoRecord ReadCallerRecordAgain(std::string_view exit_path) {
  Text<80> name(exit_path);
  name.Append("exitinfo.bbs");
  if (!FileExists(name)) {
    platform::Halt(kExitNoExitInfo, "EXITINFO.BBS not found in " +
                                        platform::DirectoryShown(exit_path) +
                                        " (showing a display file)");
  }
  std::string path;
  return ReadRecord<ExitInfoRecord>(name, &path);
}

void ExitInfoFile::ConvertToRa(std::string_view name, Text<8>* trailer) {
  console_->WriteStandardOutput("\xFE Converting EXITINFO.BBS to RA 0.03 format\r\n");
  if (!FileExists(name))
    platform::Halt(kExitNoExitInfo, platform::ShownPath(name) + " gone before its conversion");

  std::string path;
  const auto old_record = ReadRecord<QuickBbsExitInfo>(name, &path);
  const ExitInfoRecord record = RaRecordFromQuickBbs(old_record, TimeText(clock_->Now()).view());
  *trailer = old_record.CurrentMenu();

  platform::ReplaceFailure failure;
  std::optional<platform::FileReplacement> original =
      platform::FileReplacement::Begin(path, &failure);
  if (!original || !original->Write(old_record.bytes, &failure) || !original->Prepare(&failure))
    EndFor(failure.AsIoFailure());
  OrEnd(platform::ReplaceFileContents(path, record.bytes));  // a failure removes the prepared file
  prepared_original_ = std::move(original);
  bbs_record_ = old_record;
  at_start_ = record;
}

void ExitInfoFile::ConvertToQuickBbs(std::string_view name, std::string_view trailer) {
  console_->WriteStandardOutput("\xFE Converting EXITINFO.BBS to QuickBBS 2.64 format\r\n");
  if (!FileExists(name)) {
    platform::Halt(kExitNoExitInfo, platform::ShownPath(name) +
                                        " gone when converting it back to the QuickBBS layout");
  }

  try {
    std::string path;
    const auto old_record = ReadRecord<ExitInfoRecord>(name, &path);
    const QuickBbsExitInfo record = bbs_record_
                                        ? QuickBbsRecordBack(*bbs_record_, at_start_, old_record)
                                        : QuickBbsRecordFromRa(old_record, trailer);
    OrEnd(platform::ReplaceFileContents(path, record.bytes));
  } catch (const platform::ProgramEnd& end) {
    // The file in the door's layout could not be read or the new one not written (a full
    // disk): the BBS's own file, prepared at the start, takes its place by a rename.
    platform::ReplaceFailure put_back_failure;
    const bool put_back = prepared_original_ && prepared_original_->Commit(&put_back_failure);
    prepared_original_.reset();
    if (!put_back) throw;
    throw platform::ProgramEnd(end.code(),
                               end.reason() + "; put back as it was before the session");
  }
  prepared_original_.reset();  // removes the BBS's file kept from the start
}

std::string ExitInfoFile::PutBackLeftCopy(std::string_view name) {
  // Looked at only: a file the session cannot use is its start's to refuse, not this step's.
  if (FileSizeOf(name) != exitinfo_layout::kRaSize) return {};
  auto file = platform::RecordFile::Open(name, platform::Access::kReadOnly);
  ExitInfoRecord record;
  if (!file) return {};
  auto got = file->ReadSome(record.bytes);
  if (!got.ok() || got.value() != record.bytes.size()) return {};
  const std::string path = file->path();
  file.reset();
  std::optional<QuickBbsExitInfo> copy;
  std::string copy_name;
  platform::VisitAbandonedTemporaries(path, [&](int fd, const std::string& temporary) {
    if (!copy && (copy = CopyOf(record, fd))) copy_name = temporary;
    return false;  // the leftovers are removed once the file is back
  });
  if (!copy) return {};
  OrEnd(platform::ReplaceFileContents(
      path, QuickBbsRecordBack(*copy, RaRecordFromQuickBbs(*copy, ""), record).bytes));
  return "EXITINFO.BBS " + platform::ShownPath(path) +
         " was in the door's layout, as a door killed during its session left it: the BBS's "
         "record kept in " +
         platform::ShownPath(copy_name) + " put back";
}

void DoorKit::ConvertExitInfoToRa(std::string_view name) {
  exitinfo_file_.ConvertToRa(name, &session_.QuickBbsTrailer);
}

void DoorKit::ConvertExitInfoToQuickBbs(std::string_view name) {
  exitinfo_file_.ConvertToQuickBbs(name, session_.QuickBbsTrailer.view());
}

void DoorKit::DoorExitHandler() {
  // A conversion that ends the program (file gone: exit code 4; an I/O error) ends this
  // procedure too: the closing line is not written and the line is not released.
  if (session_.ExitInfoConverted) ConvertExitInfoToQuickBbs(session_.ExitInfoPath.view());
  ResetCallerAttributes();
  LocalWrite("\xFE De-initializing FOSSIL\r\n");
  FossilDeinit();
}

}  // namespace tarvelin::doorkit
