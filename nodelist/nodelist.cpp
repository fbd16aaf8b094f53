#include "nodelist/nodelist.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/ascii.h"
#include "platform/files/io_error.h"
#include "platform/program_end.h"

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

std::optional<std::string> NotACompiledNodelist(std::span<const std::uint8_t> head) {
  const std::string_view h(reinterpret_cast<const char*>(head.data()), head.size());
  // The archives the compiler reads itself, and one it does not.
  static constexpr struct {
    std::string_view signature, what;
  } kArchives[] = {
      {std::string_view("PK\x03\x04", 4),
       "is a ZIP archive: compile the nodelist in it with tarvelin-nlc"},
      {std::string_view("PK\x05\x06", 4),
       "is a ZIP archive: compile the nodelist in it with tarvelin-nlc"},
      {std::string_view("7z\xBC\xAF\x27\x1C", 6),
       "is a 7z archive: compile the nodelist in it with tarvelin-nlc"},
      {std::string_view("Rar!\x1A\x07", 6),
       "is a RAR archive: compile the nodelist in it with tarvelin-nlc"},
      {std::string_view("\x60\xEA", 2),
       "is an ARJ archive: unpack the nodelist from it and compile that with tarvelin-nlc"},
  };
  for (const auto& a : kArchives)
    if (h.starts_with(a.signature)) return std::string(a.what);
  // A text nodelist: a comment, or a keyword (empty for an ordinary node) and its comma.
  static constexpr std::string_view kKeywords[] = {"",    "Zone", "Region", "Host", "Hub",
                                                   "Pvt", "Hold", "Down",   "Boss", "Point"};
  bool text = h.starts_with(';');
  for (const std::string_view k : kKeywords) {
    if (h.size() > k.size() && h[k.size()] == ',' &&
        platform::EqualIgnoringCase(h.substr(0, k.size()), k))
      text = true;
  }
  if (text) return std::string("is a text nodelist: compile it with tarvelin-nlc");
  return std::nullopt;
}

namespace {

// The file's failures end the program here, as the search the reader serves would end.
[[noreturn]] void EndFor(const platform::IoFailure& failure) {
  platform::Halt(failure.io_error, failure.reason);
}

}  // namespace

void NodelistFile::Rewind() {
  if (platform::IoStatus seek = file_.Seek(0); !seek.ok()) EndFor(seek.failure());
  platform::IoResult<std::uint64_t> size = file_.Size();
  if (!size.ok()) EndFor(size.failure());
  size_ = size.value();
  position_ = 0;
  // The records are read in place; a file whose size changed is mapped anew.
  if (mapping_ && (mapping_->size() != size_ || mapping_->Cut())) mapping_.reset();
  if (map_file_ && !mapping_ && size_ > 0)
    mapping_ = platform::FileMapping::Map(file_.fd(), size_, kReadSlack);
  if (mapping_) return;
  if (block_.empty()) block_.resize(kPage + kHead + kBlockSize + kReadSlack);
  const auto address = reinterpret_cast<std::uintptr_t>(block_.data() + kHead);
  read_at_ = kHead + (kPage - address % kPage) % kPage;
  block_pos_ = block_len_ = read_at_;
}

std::span<const std::uint8_t> NodelistFile::PeekRecords() {
  constexpr std::size_t n = nodelist_layout::kRecordSize;
  if (AtEnd()) return {};
  if (mapping_) {
    // In place, a few blocks' worth at a time; a last record that the file cannot complete
    // is the short read it would have been.
    constexpr std::uint64_t kMappedRecords = 8 * kBlockSize / n;
    if (mapping_->Cut() || size_ - position_ < n) platform::Halt(platform::kReadPastEnd);
    const std::uint64_t count = std::min<std::uint64_t>((size_ - position_) / n, kMappedRecords);
    return {mapping_->data() + position_, static_cast<std::size_t>(count * n)};
  }
  if (block_len_ - block_pos_ < n) {
    // The cut record's first part goes just before the read area, the next block after it.
    const std::size_t left = block_len_ - block_pos_;
    std::memmove(block_.data() + read_at_ - left, block_.data() + block_pos_, left);
    block_pos_ = read_at_ - left;
    platform::IoResult<std::size_t> got =
        file_.ReadSome(std::span(block_.data() + read_at_, kBlockSize));
    if (!got.ok()) EndFor(got.failure());
    block_len_ = read_at_ + got.value();
    if (block_len_ - block_pos_ < n) platform::Halt(platform::kReadPastEnd);
  }
  // Records up to the end test: the last one may begin before the size and reach past it.
  const std::uint64_t records_left = (size_ - position_ + n - 1) / n;
  std::size_t count = (block_len_ - block_pos_) / n;
  if (count > records_left) count = static_cast<std::size_t>(records_left);
  return {block_.data() + block_pos_, count * n};
}

void NodelistFile::SkipRecords(std::size_t count) {
  if (mapping_ && mapping_->Cut()) platform::Halt(platform::kReadPastEnd);
  block_pos_ += count * nodelist_layout::kRecordSize;
  position_ += count * nodelist_layout::kRecordSize;
}

void NodelistFile::ReadNext() {
  if (AtEnd()) platform::Halt(platform::kReadPastEnd);
  std::memcpy(current_.bytes.data(), PeekRecords().data(), nodelist_layout::kRecordSize);
  SkipRecords(1);
}

}  // namespace tarvelin::nodelist
