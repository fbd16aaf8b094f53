// EXITINFO.BBS conversion between the BBS's 644-byte layout and the 476-byte layout the door
// works on, and the exit procedure that converts it back and releases the line.
//
// The DOS door deleted the file and created it anew for each conversion, so a failure after the
// delete left the BBS with no caller record at all. Here the new layout is written to a
// temporary file beside the old one, flushed and renamed over it (ReplaceFileContents): at
// every moment EXITINFO.BBS exists whole, in the old layout or the new one, and a failure ends
// the program with the I/O error number while the old file stays as it was.
#include "doorkit/exit_codes.h"
#include "doorkit/helpers.h"
#include "doorkit/kit.h"
#include "platform/end_report.h"
#include "platform/files/dos_file.h"
#include "platform/files/io_error.h"
#include "platform/files/replace_file.h"
#include "platform/program_end.h"

namespace tarvelin::doorkit {

namespace {

// Copies the bytes that both layouts share (0-452): 0-419 and 435-452 as they are, the texts at
// 420 and 426 as texts (length byte cut to the capacity, then that many characters). The
// character bytes behind each text's length are left as the destination has them: the
// destination records start zeroed, so they are zero.
template <std::size_t To, std::size_t From>
void CopySharedPart(ByteRecord<To>& to, const ByteRecord<From>& from) {
  using namespace exitinfo_layout;
  for (std::size_t i = 0; i < kText420; ++i) to.bytes[i] = from.bytes[i];
  for (std::size_t i = kText426 + 9; i < kSharedPrefix; ++i) to.bytes[i] = from.bytes[i];
  to.SetTextAt(kText420, 5, from.TextAt(kText420, 5));
  to.SetTextAt(kText426, 8, from.TextAt(kText426, 8));
}

}  // namespace

ExitInfoRecord ExitInfoFromDropFile(std::string_view full_name, std::string_view location,
                                    std::int16_t security, std::int16_t minutes,
                                    std::uint16_t screen_lines) {
  using namespace exitinfo_layout;
  ExitInfoRecord r;
  r.SetTextAt(kUserName241, 35, full_name);
  r.SetTextAt(kUserLocation277, 25, location);
  r.SetSecurity(static_cast<std::uint16_t>(security));
  r.SetU16(kTimeLimit435, static_cast<std::uint16_t>(minutes));
  r.SetU16(kScreenLines, screen_lines != 0 ? screen_lines : 24);
  return r;
}

std::uint32_t DoorKit::FileSizeOf(std::string_view name) {
  // A directory search among regular files; 0 when nothing is found. A size beyond 32 bits is
  // never 644, so it is reported as the largest 32-bit value rather than cut to a small one.
  auto size = platform::DosRegularFileSize(name);
  if (!size) return 0;
  return *size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(*size);
}

void DoorKit::ConvertExitInfoToRa(std::string_view name) {
  using namespace exitinfo_layout;
  LocalWrite("\xFE Converting EXITINFO.BBS to RA 0.03 format\r\n");
  if (!FileExists(name))
    platform::Halt(kExitNoExitInfo, platform::ShownPath(name) + " gone before its conversion");

  platform::RecordFile file =
      platform::OpenOrStop<platform::RecordFile>(name, platform::Access::kReadWrite);
  QuickBbsExitInfo old_record;
  file.Read(old_record.bytes);

  // Bytes no step sets (behind the lengths of Text420, Text426, RaTime453, RaText459) are zero.
  ExitInfoRecord record;
  CopySharedPart(record, old_record);
  record.SetTextAt(kRaTime453, 5, TimeText(services_.clock->Now()).view().substr(0, 5));
  record.SetTextAt(kRaText459, 15, "");
  record.bytes[kRaByte475] = old_record.QbByte453();

  session_.QuickBbsTrailer = old_record.QbText635();
  const std::string path = file.path();  // the name under which the file was found
  file.Close();
  platform::ReplaceFileContents(path, record.bytes);
}

void DoorKit::ConvertExitInfoToQuickBbs(std::string_view name) {
  using namespace exitinfo_layout;
  LocalWrite("\xFE Converting EXITINFO.BBS to QuickBBS 2.64 format\r\n");
  if (!FileExists(name)) {
    platform::Halt(kExitNoExitInfo, platform::ShownPath(name) +
                                        " gone when converting it back to the QuickBBS layout");
  }

  platform::RecordFile file =
      platform::OpenOrStop<platform::RecordFile>(name, platform::Access::kReadWrite);
  ExitInfoRecord old_record;
  file.Read(old_record.bytes);

  // Bytes no step sets (behind the lengths of Text420, Text426, the twenty empty texts and
  // QbText635) are zero.
  QuickBbsExitInfo record;
  CopySharedPart(record, old_record);
  record.bytes[kQbByte453] = old_record.RaByte475();
  record.bytes[kQbByte454] = 1;
  for (std::size_t i = 0; i < kQbTextCount; ++i)
    record.SetTextAt(kQbTexts455 + kQbTextStride * i, 8, "");
  record.SetTextAt(kQbText635, 8, session_.QuickBbsTrailer.view());

  const std::string path = file.path();
  file.Close();
  platform::ReplaceFileContents(path, record.bytes);
}

void DoorKit::DoorExitHandler() {
  // A conversion that ends the program (file gone: exit code 4; an I/O error) ends this
  // procedure too: the closing line is not written and the line is not released.
  if (session_.ExitInfoConverted) ConvertExitInfoToQuickBbs(session_.ExitInfoPath.view());
  LocalWrite("\xFE De-initializing FOSSIL\r\n");
  FossilDeinit();
}

}  // namespace tarvelin::doorkit
