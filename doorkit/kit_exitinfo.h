// The kit's EXITINFO.BBS file: the conversions of the file between the BBS's 644-byte layout
// and the door's 476-byte one (the records themselves are made in exitinfo.h), and the putting
// back of the BBS's record that a killed door left beside the file. It owns what a conversion
// must keep from the start of the session to its end: the BBS's own file, in memory and on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/exitinfo.h"
#include "doorkit/text.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/files/replace_file.h"

namespace tarvelin::doorkit {

// The size of the regular file name finds (a directory search among regular files); 0 when
// nothing is found, the largest 32-bit value for a size beyond 32 bits.
std::uint32_t FileSizeOf(std::string_view name);

// The caller's record read again from EXITINFO.BBS in the drop-file directory (exit_path with its
// separator; the name cut to 80 characters), as the BBS holds it now. Ends the program with exit
// code 4 when the file is gone, with the I/O error when it cannot be read.
ExitInfoRecord ReadCallerRecordAgain(std::string_view exit_path);

class ExitInfoFile {
 public:
  // The conversions write their lines on the console and take the time of day from the clock.
  ExitInfoFile(platform::Console* console, platform::Clock* clock)
      : console_(console), clock_(clock) {}

  // The BBS's 644-byte file converted to the door's layout; its trailing text in *trailer.
  void ConvertToRa(std::string_view name, Text<8>* trailer);
  // The door's file converted back: the BBS's own file with the bytes the session changed
  // (QuickBbsRecordBack); a file converted by another run gets trailer at 635.
  void ConvertToQuickBbs(std::string_view name, std::string_view trailer);

  // Where the file is in the door's layout and a temporary beside it holds the BBS's 644-byte
  // file it was converted from (a door killed during its session left both), that file is put
  // back, with the changes the session made: the next session converts it as the BBS wrote
  // it. The text for the sysop when it was, empty otherwise. Called under the node lock, before
  // leftovers are removed, so the only copy of the BBS's record is never deleted.
  std::string PutBackLeftCopy(std::string_view name);

 private:
  platform::Console* console_;
  platform::Clock* clock_;
  // The BBS's own file, kept from the conversion at start, written and flushed beside the file
  // as a prepared replacement: put in place by a rename, which needs no room, when the
  // conversion back cannot be written; removed once it has been.
  std::optional<platform::FileReplacement> prepared_original_;
  // The BBS's file and the record the conversion at start made of it.
  std::optional<QuickBbsExitInfo> bbs_record_;
  ExitInfoRecord at_start_;
};

}  // namespace tarvelin::doorkit
