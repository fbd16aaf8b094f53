// EXITINFO.BBS layouts: the conversions between the BBS's 644-byte layout and the 476-byte
// layout the door works on, as pure functions over byte records, and the record made from a
// drop file. The kit reads and replaces the file (kit_exitinfo.cpp).
#include "doorkit/exitinfo.h"

namespace tarvelin::doorkit {

std::string ExitInfoRecord::FieldText(const ExitInfoField& field) const {
  using Type = ExitInfoField::Type;
  switch (field.type) {
    case Type::kText:
      return std::string(TextAt(field.offset, field.size));
    case Type::kUnsigned:
      return std::to_string(U16(field.offset));
    case Type::kSigned:
      return std::to_string(I16(field.offset));
    case Type::kLong:
      return std::to_string(I32(field.offset));
    case Type::kBit:
      return (bytes[field.offset] >> field.size) & 1 ? "YES" : "NO";
  }
  return {};
}

namespace {

// Copies the bytes that both layouts share (0-452): 0-419 and 435-452 as they are, the login
// time and date at 420 and 426 as texts (length byte cut to the capacity, then that many
// characters). The character bytes behind each text's length are left as the destination has them:
// the destination records start zeroed, so they are zero.
template <std::size_t To, std::size_t From>
void CopySharedPart(ByteRecord<To>& to, const ByteRecord<From>& from) {
  using namespace exitinfo_layout;
  for (std::size_t i = 0; i < kLoginTime; ++i) to.bytes[i] = from.bytes[i];
  for (std::size_t i = kLoginDate + 9; i < kSharedPrefix; ++i) to.bytes[i] = from.bytes[i];
  to.SetTextAt(kLoginTime, 5, from.TextAt(kLoginTime, 5));
  to.SetTextAt(kLoginDate, 8, from.TextAt(kLoginDate, 8));
}

}  // namespace

ExitInfoRecord ExitInfoFromDropFile(std::string_view full_name, std::string_view location,
                                    std::int16_t security, std::int16_t minutes,
                                    std::uint16_t screen_lines) {
  using namespace exitinfo_layout;
  ExitInfoRecord r;
  r.SetTextAt(kUserName, 35, full_name);
  r.SetTextAt(kUserLocation, 25, location);
  r.SetSecurity(static_cast<std::uint16_t>(security));
  r.SetU16(kTimeLimit, static_cast<std::uint16_t>(minutes));
  r.SetU16(kScreenLines, screen_lines != 0 ? screen_lines : 24);
  return r;
}

ExitInfoRecord RaRecordFromQuickBbs(const QuickBbsExitInfo& old_record,
                                    std::string_view time_text) {
  using namespace exitinfo_layout;
  // Bytes no step sets (behind the lengths of the login time and date, the time of creation and
  // the logon password) are zero.
  ExitInfoRecord record;
  CopySharedPart(record, old_record);
  record.SetTextAt(kTimeOfCreation, 5, time_text.substr(0, 5));
  record.SetTextAt(kLogonPassword, 15, "");
  record.bytes[kWantChat] = old_record.WantChat();
  return record;
}

QuickBbsExitInfo QuickBbsRecordFromRa(const ExitInfoRecord& old_record, std::string_view trailer) {
  using namespace exitinfo_layout;
  // Bytes no step sets (behind the lengths of the login time and date, the menu stack's twenty
  // empty names and the current menu) are zero.
  QuickBbsExitInfo record;
  CopySharedPart(record, old_record);
  record.bytes[kQbWantChat] = old_record.WantChat();
  record.bytes[kQbMenuDepth] = 1;
  for (std::size_t i = 0; i < kQbMenuStackSize; ++i)
    record.SetTextAt(kQbMenuStack + kQbMenuStride * i, 8, "");
  record.SetTextAt(kQbCurrentMenu, 8, trailer);
  return record;
}

QuickBbsExitInfo QuickBbsRecordBack(const QuickBbsExitInfo& bbs_record,
                                    const ExitInfoRecord& at_start, const ExitInfoRecord& at_end) {
  using namespace exitinfo_layout;
  QuickBbsExitInfo record = bbs_record;
  for (std::size_t i = 0; i < kSharedPrefix; ++i) {
    if (at_end.bytes[i] != at_start.bytes[i]) record.bytes[i] = at_end.bytes[i];
  }
  if (at_end.WantChat() != at_start.WantChat()) record.bytes[kQbWantChat] = at_end.WantChat();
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
  return expected.WantChat() == record.WantChat();
}

}  // namespace tarvelin::doorkit
