// EXITINFO.BBS layouts: the conversions between the BBS's 644-byte layout and the 476-byte
// layout the door works on, as pure functions over byte records, and the record made from a
// drop file. The kit reads and replaces the file (kit_exitinfo.cpp).
#include "doorkit/exitinfo.h"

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

ExitInfoRecord RaRecordFromQuickBbs(const QuickBbsExitInfo& old_record,
                                    std::string_view time_text) {
  using namespace exitinfo_layout;
  // Bytes no step sets (behind the lengths of Text420, Text426, RaTime453, RaText459) are zero.
  ExitInfoRecord record;
  CopySharedPart(record, old_record);
  record.SetTextAt(kRaTime453, 5, time_text.substr(0, 5));
  record.SetTextAt(kRaText459, 15, "");
  record.bytes[kRaByte475] = old_record.QbByte453();
  return record;
}

QuickBbsExitInfo QuickBbsRecordFromRa(const ExitInfoRecord& old_record, std::string_view trailer) {
  using namespace exitinfo_layout;
  // Bytes no step sets (behind the lengths of Text420, Text426, the twenty empty texts and
  // QbText635) are zero.
  QuickBbsExitInfo record;
  CopySharedPart(record, old_record);
  record.bytes[kQbByte453] = old_record.RaByte475();
  record.bytes[kQbByte454] = 1;
  for (std::size_t i = 0; i < kQbTextCount; ++i)
    record.SetTextAt(kQbTexts455 + kQbTextStride * i, 8, "");
  record.SetTextAt(kQbText635, 8, trailer);
  return record;
}

QuickBbsExitInfo QuickBbsRecordBack(const QuickBbsExitInfo& bbs_record,
                                    const ExitInfoRecord& at_start, const ExitInfoRecord& at_end) {
  using namespace exitinfo_layout;
  QuickBbsExitInfo record = bbs_record;
  for (std::size_t i = 0; i < kSharedPrefix; ++i) {
    if (at_end.bytes[i] != at_start.bytes[i]) record.bytes[i] = at_end.bytes[i];
  }
  if (at_end.RaByte475() != at_start.RaByte475()) record.bytes[kQbByte453] = at_end.RaByte475();
  return record;
}

bool ConvertedFrom(const ExitInfoRecord& record, const QuickBbsExitInfo& copy) {
  using namespace exitinfo_layout;
  ExitInfoRecord expected = RaRecordFromQuickBbs(copy, "");
  for (int set = 0; set < 4; ++set) expected.SetFlags(set, record.Flags(set));
  expected.SetSecurity(record.Security());
  for (std::size_t i = 0; i < kSharedPrefix; ++i) {
    if (expected.bytes[i] != record.bytes[i]) return false;
  }
  return expected.RaByte475() == record.RaByte475();
}

}  // namespace tarvelin::doorkit
