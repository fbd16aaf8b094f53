// The kit's side of EXITINFO.BBS: the conversions of the file between the BBS's 644-byte layout
// and the door's 476-byte one (the records themselves are made in exitinfo.cpp), and the exit
// procedure that converts it back and releases the line.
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
// are lost then, its own data never), and the door still ends with the I/O error.
#include "doorkit/exit_codes.h"
#include "doorkit/exitinfo.h"
#include "doorkit/file_end.h"
#include "doorkit/helpers.h"
#include "doorkit/kit.h"
#include "platform/files/dos_file.h"
#include "platform/files/replace_file.h"
#include "platform/program_end.h"

namespace tarvelin::doorkit {

std::uint32_t DoorKit::FileSizeOf(std::string_view name) {
  // A directory search among regular files; 0 when nothing is found. A size beyond 32 bits is
  // never 644, so it is reported as the largest 32-bit value rather than cut to a small one.
  auto size = platform::DosRegularFileSize(name);
  if (!size) return 0;
  return *size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(*size);
}

void DoorKit::ConvertExitInfoToRa(std::string_view name) {
  LocalWrite("\xFE Converting EXITINFO.BBS to RA 0.03 format\r\n");
  if (!FileExists(name))
    platform::Halt(kExitNoExitInfo, platform::ShownPath(name) + " gone before its conversion");

  QuickBbsExitInfo old_record;
  const std::string path = ReadExitInfo(name, old_record.bytes);  // the name it was found under
  const ExitInfoRecord record =
      RaRecordFromQuickBbs(old_record, TimeText(services_.clock->Now()).view());

  session_.QuickBbsTrailer = old_record.QbText635();

  platform::ReplaceFailure failure;
  std::optional<platform::FileReplacement> original =
      platform::FileReplacement::Begin(path, &failure);
  if (!original || !original->Write(old_record.bytes, &failure) || !original->Prepare(&failure))
    EndFor(failure.AsIoFailure());
  OrEnd(platform::ReplaceFileContents(path, record.bytes));  // a failure removes the prepared file
  exitinfo_original_ = std::move(original);
}

void DoorKit::ConvertExitInfoToQuickBbs(std::string_view name) {
  LocalWrite("\xFE Converting EXITINFO.BBS to QuickBBS 2.64 format\r\n");
  if (!FileExists(name)) {
    platform::Halt(kExitNoExitInfo, platform::ShownPath(name) +
                                        " gone when converting it back to the QuickBBS layout");
  }

  try {
    platform::RecordFile file = OpenOrEnd<platform::RecordFile>(name, platform::Access::kReadWrite);
    ExitInfoRecord old_record;
    OrEnd(file.Read(old_record.bytes));
    const QuickBbsExitInfo record =
        QuickBbsRecordFromRa(old_record, session_.QuickBbsTrailer.view());

    const std::string path = file.path();
    OrEnd(file.Close());
    OrEnd(platform::ReplaceFileContents(path, record.bytes));
  } catch (const platform::ProgramEnd& end) {
    // The file in the door's layout could not be read or the new one not written (a full
    // disk): the BBS's own file, prepared at the start, takes its place by a rename.
    platform::ReplaceFailure put_back_failure;
    const bool put_back = exitinfo_original_ && exitinfo_original_->Commit(&put_back_failure);
    exitinfo_original_.reset();
    if (!put_back) throw;
    throw platform::ProgramEnd(end.code(),
                               end.reason() + "; put back as it was before the session");
  }
  exitinfo_original_.reset();  // removes the BBS's file kept from the start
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
