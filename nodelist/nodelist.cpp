#include "nodelist/nodelist.h"

#include <cstring>

#include "platform/files/io_error.h"

namespace tarvelin::nodelist {

NodelistRecord MakeNodelistRecord(const NodelistEntry& e) {
  using namespace nodelist_layout;
  NodelistRecord r;
  r.bytes[kKind] = e.kind;
  r.SetU16(kZone, static_cast<std::uint16_t>(e.zone));
  r.SetU16(kNet, static_cast<std::uint16_t>(e.net));
  r.SetU16(kNode, static_cast<std::uint16_t>(e.node));
  r.SetTextAt(kName, kNameCapacity, e.name);
  r.SetTextAt(kCity, kCityCapacity, e.city);
  r.SetTextAt(kPhone, kPhoneCapacity, e.phone);
  r.SetU16(kBaud, static_cast<std::uint16_t>(e.baud));
  r.SetU16(kCost, static_cast<std::uint16_t>(e.cost));
  return r;
}

void AppendNodelistRecord(std::string& out, const NodelistEntry& entry) {
  const NodelistRecord r = MakeNodelistRecord(entry);
  out.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
}

std::string EncodeNodelist(const std::vector<NodelistEntry>& entries) {
  std::string out;
  out.reserve(entries.size() * nodelist_layout::kRecordSize);
  for (const auto& e : entries) AppendNodelistRecord(out, e);
  return out;
}

void NodelistFile::Rewind() {
  file_.Seek(0);
  size_ = file_.Size();
  position_ = 0;
  block_pos_ = block_len_ = 0;
}

void NodelistFile::ReadNext() {
  constexpr std::size_t n = nodelist_layout::kRecordSize;
  if (block_len_ - block_pos_ < n) {
    const std::size_t left = block_len_ - block_pos_;
    std::memmove(block_.data(), block_.data() + block_pos_, left);
    block_pos_ = 0;
    block_len_ = left + file_.ReadSome(std::span(block_.data() + left, block_.size() - left));
    if (block_len_ < n) platform::HaltIoError(platform::kReadPastEnd);
  }
  std::memcpy(current_.bytes.data(), block_.data() + block_pos_, n);
  block_pos_ += n;
  position_ += n;
}

}  // namespace tarvelin::nodelist
