// EXITINFO.BBS, the caller's record that the BBS hands to the door and takes back afterwards.
//
// Two layouts, told apart by the file size alone. Integers are little-endian; a text of
// capacity N is N + 1 bytes: a length byte, then N character bytes. Bytes 0-452 are the same
// in both layouts.
//
// ExitInfoRecord, 476 bytes (the layout the door works on; "RA 0.03 format"). The BBS's
// record of the system, of the caller and of the call; the door reads the fields named here
// (the display-file codes print most of them) and carries every other byte as it is:
//     0   2  the connection's baud rate       not interpreted
//     2   4  CallCount (signed 32)            the BBS's count of calls
//     6 235  the BBS's system record           not interpreted
//   241  36  UserName (text 35)               the caller's record from here
//   277  26  UserLocation (text 25)
//   303  16  the caller's password            not interpreted
//   319  13  DataPhone (text 12)              business or data phone
//   332  13  HomePhone (text 12)              home or voice phone
//   345   6  LastTime (text 5)                time of the caller's last call, "HH:MM"
//   351   9  LastDate (text 8)                date of the caller's last call
//   360   1  Attributes                       bit 1 clear screen, bit 2 page pause, bit 6
//                                             full-screen editor, bit 7 quiet mode
//   361   4  Flags                            flag sets A, B, C, D; bit 0 = flag 1
//   365   2  Credit                           netmail credit
//   367   2  pending credit                   not interpreted
//   369   2  MessagesPosted
//   371   2  HighMessageRead                  the highest message read
//   373   2  Security                         the caller's security level
//   375   2  TimesCalled
//   377   2  Uploads                          count of files
//   379   2  Downloads                        count of files
//   381   2  UploadKb
//   383   2  DownloadKb
//   385   2  kilobytes downloaded today       not interpreted
//   387   2  MinutesUsedToday (signed)
//   389   2  ScreenLines                      the caller's lines per screen
//   391   1  last password change             not interpreted
//   392   1  Attributes2                      bit 0 hot keys
//   393  27  the rest of the caller's record and the next event: not interpreted
//   420   6  LoginTime (text 5)               when the caller logged in, "HH:MM"
//   426   9  LoginDate (text 8)               the day of that login
//   435   2  TimeLimit                        the caller's minutes for this call
//   437  12  the login second, credit, record number, messages read: not interpreted
//   449   2  SysopPages                       the times the caller paged the sysop
//   451   2  the download limit               not interpreted
//   453   6  TimeOfCreation (text 5)          when the record was written, "HH:MM"
//   459  16  LogonPassword (text 15)          emptied by the conversion
//   475   1  WantChat                         the caller wants to chat
//
// QuickBbsExitInfo, 644 bytes (QuickBBS 2.64):
//     0 453  as ExitInfoRecord 0-452
//   453   1  WantChat (to and from ExitInfoRecord's at 475)
//   454   1  MenuDepth                        how many menus the stack holds
//   455 180  MenuStack                        20 menu names of capacity 8 at 455, 464, ..., 626
//   635   9  CurrentMenu (text 8)             the menu the caller returns to ("TOP")
//
// Linux BBS packages may write longer files of their own layout (903 bytes has been seen);
// the door reads and rewrites only the first 476 bytes of any file that is not 644 bytes long.
//
// A BBS that writes no EXITINFO.BBS (only DOOR32.SYS or DOOR.SYS) gets a record made in memory
// from its drop file (ExitInfoFromDropFile): the caller's name, location, security level,
// minutes left as the time limit and screen length; every other byte zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/byte_record.h"

namespace tarvelin::doorkit {

namespace exitinfo_layout {
inline constexpr std::size_t kRaSize = 476;
inline constexpr std::size_t kQbSize = 644;
inline constexpr std::size_t kSharedPrefix = 453;
inline constexpr std::size_t kCallCount = 2, kUserName = 241, kUserLocation = 277, kDataPhone = 319,
                             kHomePhone = 332, kLastTime = 345, kLastDate = 351, kAttributes = 360,
                             kFlags = 361, kCredit = 365, kMessagesPosted = 369,
                             kHighMessageRead = 371, kSecurity = 373, kTimesCalled = 375,
                             kUploads = 377, kDownloads = 379, kUploadKb = 381, kDownloadKb = 383,
                             kMinutesUsedToday = 387, kScreenLines = 389, kAttributes2 = 392,
                             kLoginTime = 420, kLoginDate = 426, kTimeLimit = 435,
                             kSysopPages = 449, kTimeOfCreation = 453, kLogonPassword = 459,
                             kWantChat = 475;
inline constexpr std::size_t kQbWantChat = 453, kQbMenuDepth = 454, kQbMenuStack = 455,
                             kQbMenuStackSize = 20, kQbMenuStride = 9, kQbCurrentMenu = 635;
}  // namespace exitinfo_layout

// One field of the caller's record as the display-file codes print it: where it is and what it
// holds (a text of the capacity, a 16-bit or 32-bit number, or one bit of a byte).
struct ExitInfoField {
  enum class Type : std::uint8_t { kText, kUnsigned, kSigned, kLong, kBit };
  std::size_t offset;
  Type type;
  std::uint8_t size = 0;  // kText: the capacity; kBit: the bit
};

namespace exitinfo_field {
using Type = ExitInfoField::Type;
namespace at = exitinfo_layout;
inline constexpr ExitInfoField kCallCount{at::kCallCount, Type::kLong};
inline constexpr ExitInfoField kDataPhone{at::kDataPhone, Type::kText, 12};
inline constexpr ExitInfoField kHomePhone{at::kHomePhone, Type::kText, 12};
inline constexpr ExitInfoField kLastTime{at::kLastTime, Type::kText, 5};
inline constexpr ExitInfoField kLastDate{at::kLastDate, Type::kText, 8};
inline constexpr ExitInfoField kClearScreen{at::kAttributes, Type::kBit, 1};
inline constexpr ExitInfoField kPagePause{at::kAttributes, Type::kBit, 2};
inline constexpr ExitInfoField kFullScreenEditor{at::kAttributes, Type::kBit, 6};
inline constexpr ExitInfoField kQuietMode{at::kAttributes, Type::kBit, 7};
inline constexpr ExitInfoField kCredit{at::kCredit, Type::kUnsigned};
inline constexpr ExitInfoField kMessagesPosted{at::kMessagesPosted, Type::kUnsigned};
inline constexpr ExitInfoField kHighMessageRead{at::kHighMessageRead, Type::kUnsigned};
inline constexpr ExitInfoField kSecurity{at::kSecurity, Type::kUnsigned};
inline constexpr ExitInfoField kTimesCalled{at::kTimesCalled, Type::kUnsigned};
inline constexpr ExitInfoField kUploads{at::kUploads, Type::kUnsigned};
inline constexpr ExitInfoField kDownloads{at::kDownloads, Type::kUnsigned};
inline constexpr ExitInfoField kUploadKb{at::kUploadKb, Type::kUnsigned};
inline constexpr ExitInfoField kDownloadKb{at::kDownloadKb, Type::kUnsigned};
inline constexpr ExitInfoField kMinutesUsedToday{at::kMinutesUsedToday, Type::kSigned};
inline constexpr ExitInfoField kScreenLines{at::kScreenLines, Type::kUnsigned};
inline constexpr ExitInfoField kHotKeys{at::kAttributes2, Type::kBit, 0};
inline constexpr ExitInfoField kSysopPages{at::kSysopPages, Type::kUnsigned};
}  // namespace exitinfo_field

using platform::ByteRecord;

struct ExitInfoRecord : ByteRecord<exitinfo_layout::kRaSize> {
  // A field as a display file prints it: a text as stored, a number in decimal, a bit as YES
  // or NO.
  std::string FieldText(const ExitInfoField& field) const;
  std::uint8_t Flags(int set) const { return bytes[exitinfo_layout::kFlags + set]; }  // 0..3
  void SetFlags(int set, std::uint8_t v) { bytes[exitinfo_layout::kFlags + set] = v; }
  std::uint16_t Security() const { return U16(exitinfo_layout::kSecurity); }
  void SetSecurity(std::uint16_t v) { SetU16(exitinfo_layout::kSecurity, v); }
  std::uint16_t ScreenLines() const { return U16(exitinfo_layout::kScreenLines); }
  std::string_view TimeOfCreation() const { return TextAt(exitinfo_layout::kTimeOfCreation, 5); }
  std::string_view LogonPassword() const { return TextAt(exitinfo_layout::kLogonPassword, 15); }
  std::uint8_t WantChat() const { return bytes[exitinfo_layout::kWantChat]; }
};

// The caller's record made from a drop file's values, for a session without EXITINFO.BBS.
// A screen length of 0 (the drop file gives none) is stored as the door's page length, 24.
ExitInfoRecord ExitInfoFromDropFile(std::string_view full_name, std::string_view location,
                                    std::int16_t security, std::int16_t minutes,
                                    std::uint16_t screen_lines);

struct QuickBbsExitInfo;

// The conversions of a caller's record between the layouts. To the door's layout: the shared
// bytes, the time of the conversion ("HH:MM", cut to five characters) and the BBS's WantChat;
// back: the shared bytes, WantChat, an empty menu stack of depth 1 and the current menu the
// first conversion kept. (The session's own conversion back is QuickBbsRecordBack.)
ExitInfoRecord RaRecordFromQuickBbs(const QuickBbsExitInfo& old_record, std::string_view time_text);
QuickBbsExitInfo QuickBbsRecordFromRa(const ExitInfoRecord& old_record, std::string_view trailer);

// The BBS's 644-byte record given back after a session: bbs_record, the file as the BBS wrote
// it, byte for byte, but for the shared bytes (0-452, and 475 for 453) that the session changed
// in the door's record, at_start as the conversion wrote it, at_end as the session left it.
// A session that changed nothing gives the BBS its own file back.
QuickBbsExitInfo QuickBbsRecordBack(const QuickBbsExitInfo& bbs_record,
                                    const ExitInfoRecord& at_start, const ExitInfoRecord& at_end);

// Whether copy is the BBS's 644-byte file that record, in the door's layout, was converted
// from: every byte the conversion carries agrees, but the caller's security level and flags,
// which a session may have changed since.
bool ConvertedFrom(const ExitInfoRecord& record, const QuickBbsExitInfo& copy);

struct QuickBbsExitInfo : ByteRecord<exitinfo_layout::kQbSize> {
  std::uint8_t WantChat() const { return bytes[exitinfo_layout::kQbWantChat]; }
  std::uint8_t MenuDepth() const { return bytes[exitinfo_layout::kQbMenuDepth]; }
  std::string_view CurrentMenu() const { return TextAt(exitinfo_layout::kQbCurrentMenu, 8); }
};

}  // namespace tarvelin::doorkit
