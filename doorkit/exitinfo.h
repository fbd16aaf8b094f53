// EXITINFO.BBS, the caller's record that the BBS hands to the door and takes back afterwards.
//
// Two layouts, told apart by the file size alone. Integers are little-endian; a text of
// capacity N is N + 1 bytes: a length byte, then N character bytes. Bytes 0-452 are the same
// in both layouts.
//
// ExitInfoRecord, 476 bytes (the layout the door works on; "RA 0.03 format"):
//     0   2  not interpreted          361   4  Flags: sets A, B, C, D; bit 0 = flag 1
//     2   4  Long2 (signed 32)        365   2  Word365     367 2 not interpreted
//     6 313  not interpreted          369   2  Word369     371 2 Word371
//   319  13  Text319 (text 12)        373   2  Security    375 2 Word375
//   332  13  Text332 (text 12)        377   2  Word377     379 2 Word379
//   345   6  Text345 (text 5)         381   2  Word381     383 2 Word383
//   351   9  Text351 (text 8)         385   2  not interpreted
//   360   1  Bits360                  387   2  Int387 (signed)
//   389   2  ScreenLines              391   1  not interpreted
//   392   1  Bits392                  393  27  not interpreted
//   420   6  Text420 (text 5)         426   9  Text426 (text 8)
//   435  14  not interpreted          449   2  Word449     451 2 not interpreted
//   453   6  RaTime453 (text 5)       459  16  RaText459 (text 15)
//   475   1  RaByte475
//
// QuickBbsExitInfo, 644 bytes (QuickBBS 2.64):
//     0 453  as ExitInfoRecord 0-452
//   453   1  QbByte453 (carried to and from RaByte475)
//   454   1  QbByte454 (written as 1)
//   455 180  QbTexts455: 20 texts of capacity 8 at 455, 464, ..., 626
//   635   9  QbText635 (text 8)
//
// Linux BBS packages may write longer files of their own layout (903 bytes has been seen);
// the door reads and rewrites only the first 476 bytes of any file that is not 644 bytes long.
//
// A BBS that writes no EXITINFO.BBS (only DOOR32.SYS or DOOR.SYS) gets a record made in memory
// from its drop file (ExitInfoFromDropFile): the caller's name and location where the BBS's
// user record holds them (241, text 35; 277, text 25), the security level (373), the minutes
// left as the time limit (435), the screen length (389); every other byte zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files/byte_record.h"

namespace tarvelin::doorkit {

namespace exitinfo_layout {
inline constexpr std::size_t kRaSize = 476;
inline constexpr std::size_t kQbSize = 644;
inline constexpr std::size_t kSharedPrefix = 453;
inline constexpr std::size_t kLong2 = 2, kText319 = 319, kText332 = 332, kText345 = 345,
                             kText351 = 351, kBits360 = 360, kFlags = 361, kWord365 = 365,
                             kWord369 = 369, kWord371 = 371, kSecurity = 373, kWord375 = 375,
                             kWord377 = 377, kWord379 = 379, kWord381 = 381, kWord383 = 383,
                             kInt387 = 387, kScreenLines = 389, kBits392 = 392, kText420 = 420,
                             kText426 = 426, kWord449 = 449, kRaTime453 = 453, kRaText459 = 459,
                             kRaByte475 = 475;
inline constexpr std::size_t kUserName241 = 241, kUserLocation277 = 277, kTimeLimit435 = 435;
inline constexpr std::size_t kQbByte453 = 453, kQbByte454 = 454, kQbTexts455 = 455,
                             kQbTextCount = 20, kQbTextStride = 9, kQbText635 = 635;
}  // namespace exitinfo_layout

using platform::ByteRecord;

struct ExitInfoRecord : ByteRecord<exitinfo_layout::kRaSize> {
  std::int32_t Long2() const { return I32(exitinfo_layout::kLong2); }
  std::string_view Text319() const { return TextAt(exitinfo_layout::kText319, 12); }
  std::string_view Text332() const { return TextAt(exitinfo_layout::kText332, 12); }
  std::string_view Text345() const { return TextAt(exitinfo_layout::kText345, 5); }
  std::string_view Text351() const { return TextAt(exitinfo_layout::kText351, 8); }
  std::uint8_t Bits360() const { return bytes[exitinfo_layout::kBits360]; }
  std::uint8_t Flags(int set) const { return bytes[exitinfo_layout::kFlags + set]; }  // 0..3
  void SetFlags(int set, std::uint8_t v) { bytes[exitinfo_layout::kFlags + set] = v; }
  std::uint16_t Word365() const { return U16(exitinfo_layout::kWord365); }
  std::uint16_t Word369() const { return U16(exitinfo_layout::kWord369); }
  std::uint16_t Word371() const { return U16(exitinfo_layout::kWord371); }
  std::uint16_t Security() const { return U16(exitinfo_layout::kSecurity); }
  void SetSecurity(std::uint16_t v) { SetU16(exitinfo_layout::kSecurity, v); }
  std::uint16_t Word375() const { return U16(exitinfo_layout::kWord375); }
  std::uint16_t Word377() const { return U16(exitinfo_layout::kWord377); }
  std::uint16_t Word379() const { return U16(exitinfo_layout::kWord379); }
  std::uint16_t Word381() const { return U16(exitinfo_layout::kWord381); }
  std::uint16_t Word383() const { return U16(exitinfo_layout::kWord383); }
  std::int16_t Int387() const { return I16(exitinfo_layout::kInt387); }
  std::uint16_t ScreenLines() const { return U16(exitinfo_layout::kScreenLines); }
  std::uint8_t Bits392() const { return bytes[exitinfo_layout::kBits392]; }
  std::string_view Text420() const { return TextAt(exitinfo_layout::kText420, 5); }
  std::string_view Text426() const { return TextAt(exitinfo_layout::kText426, 8); }
  std::uint16_t Word449() const { return U16(exitinfo_layout::kWord449); }
  std::string_view RaTime453() const { return TextAt(exitinfo_layout::kRaTime453, 5); }
  std::string_view RaText459() const { return TextAt(exitinfo_layout::kRaText459, 15); }
  std::uint8_t RaByte475() const { return bytes[exitinfo_layout::kRaByte475]; }
};

// The caller's record made from a drop file's values, for a session without EXITINFO.BBS.
// A screen length of 0 (the drop file gives none) is stored as the door's page length, 24.
ExitInfoRecord ExitInfoFromDropFile(std::string_view full_name, std::string_view location,
                                    std::int16_t security, std::int16_t minutes,
                                    std::uint16_t screen_lines);

struct QuickBbsExitInfo;

// The conversions of a caller's record between the layouts. To the door's layout: the shared
// bytes, the time of the conversion ("HH:MM", cut to five characters) and the BBS's byte 453;
// back: the shared bytes, that byte, twenty empty texts and the trailer the first conversion
// kept (its text at 635).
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
  std::uint8_t QbByte453() const { return bytes[exitinfo_layout::kQbByte453]; }
  std::uint8_t QbByte454() const { return bytes[exitinfo_layout::kQbByte454]; }
  std::string_view QbText455(int i) const {  // i = 0..19
    return TextAt(exitinfo_layout::kQbTexts455 + exitinfo_layout::kQbTextStride * i, 8);
  }
  std::string_view QbText635() const { return TextAt(exitinfo_layout::kQbText635, 8); }
};

}  // namespace tarvelin::doorkit
