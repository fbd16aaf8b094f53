// QNL_DAT.BBS, the compiled nodelist: a flat file of fixed 125-byte records, one per listed
// system, no header. The door only ever reads it.
//
// NodelistRecord, 125 bytes, numbers little-endian:
//     0   1  kind (not interpreted by the door; the compiler stores the entry's keyword)
//     1   2  Zone (signed 16)
//     3   2  Net (signed 16)
//     5   2  Node (signed 16)
//     7  21  Name: length byte (0-20), 20 characters
//    28  41  City: length byte (0-40), 40 characters
//    69  52  Phone: length byte, characters from 70; the text ends before 121 (at most 51)
//   121   2  Baud (unsigned 16: 33600 and 57600 are common rates; none is negative)
//   123   2  Cost (signed 16)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/byte_record.h"
#include "platform/files/dos_file.h"
#include "platform/files/file_mapping.h"

namespace tarvelin::nodelist {

namespace nodelist_layout {
inline constexpr std::size_t kRecordSize = 125;
inline constexpr std::size_t kKind = 0, kZone = 1, kNet = 3, kNode = 5, kName = 7, kCity = 28,
                             kPhone = 69, kBaud = 121, kCost = 123;
inline constexpr std::size_t kNameCapacity = 20, kCityCapacity = 40, kPhoneCapacity = 51;
}  // namespace nodelist_layout

struct NodelistRecord : platform::ByteRecord<nodelist_layout::kRecordSize> {
  std::uint8_t Kind() const { return bytes[nodelist_layout::kKind]; }
  std::int16_t Zone() const { return I16(nodelist_layout::kZone); }
  std::int16_t Net() const { return I16(nodelist_layout::kNet); }
  std::int16_t Node() const { return I16(nodelist_layout::kNode); }
  std::string_view Name() const {
    return TextAt(nodelist_layout::kName, nodelist_layout::kNameCapacity);
  }
  std::string_view City() const {
    return TextAt(nodelist_layout::kCity, nodelist_layout::kCityCapacity);
  }
  std::string_view Phone() const {
    return TextAt(nodelist_layout::kPhone, nodelist_layout::kPhoneCapacity);
  }
  std::uint16_t Baud() const { return U16(nodelist_layout::kBaud); }
  std::int16_t Cost() const { return I16(nodelist_layout::kCost); }
};

// One system as a writer of QNL_DAT.BBS gives it; texts longer than their fields are cut.
struct NodelistEntry {
  std::uint8_t kind = 0;
  std::int16_t zone = 0, net = 0, node = 0;
  std::string name, city, phone;
  std::uint16_t baud = 0;
  std::int16_t cost = 0;
};

NodelistRecord MakeNodelistRecord(const NodelistEntry& entry);
// Appends the 125 bytes of the entry's record.
void AppendNodelistRecord(std::string& out, const NodelistEntry& entry);
std::string EncodeNodelist(const std::vector<NodelistEntry>& entries);

// What a file in QNL_DAT.BBS's place plainly is when it is no compiled nodelist, judged from its
// first bytes (head: at least the first 8, or the whole file when shorter): "is a text
// nodelist: compile it with tarvelin-nlc" for one that starts with ";" or a nodelist keyword
// and its comma, "is a ZIP archive: ..." for ZIP, 7z, RAR and ARJ signatures; nothing for
// anything else. A compiled file starts with a record's kind byte (0 to 9), never with these.
std::optional<std::string> NotACompiledNodelist(std::span<const std::uint8_t> head);
inline constexpr std::size_t kNotCompiledHeadSize = 8;

// The open nodelist. The DOS door reads one 125-byte record per system call; this maps the file
// at the first search of the session and reads it in place (mapped again only when a rewind
// finds its size changed), or reads it in large blocks where it cannot be mapped, while
// keeping the same meaning: 125-byte records, the end test by bytes against
// the size the file had at the last rewind, and a short last record ends the program with I/O
// error 100 when it is read.
//
// A file cut short in place while mapped ends the program with I/O error 100, as the short read
// would have: records that the file no longer holds are never handed on (SkipRecords checks).
//
// The mapping's page faults are paid by the first search as it reads, at about the cost of the
// copies a block read would make, so every later search reads at the memory's speed; the
// block buffer (about 132 KiB) is only made for a file that is read in blocks.
//
// The blocks are whole pages of the file read into a page-aligned buffer: the kernel's copy out
// of the page cache then runs with source and destination equally aligned (on some CPUs a copy
// whose destination is a few bytes past the source's page offset runs several times slower). A
// record that a block cuts is completed by moving its first part just before the read area, so
// the records of a block stay contiguous.
class NodelistFile {
 public:
  // Bytes readable past the end of the records that PeekRecords returns, so a scan may load a
  // whole vector register at any offset of a record. What they hold is not defined.
  static constexpr std::size_t kReadSlack = 64;
  // Bytes asked for by one read: a multiple of the page size, small enough that the block is
  // still in the CPU's cache when the scan looks at it.
  static constexpr std::size_t kBlockSize = 128 * 1024;

  // `map_file` false reads the file in blocks only, as when it cannot be mapped.
  explicit NodelistFile(platform::RecordFile file, bool map_file = true)
      : file_(std::move(file)), map_file_(map_file) {}

  void Rewind();
  bool AtEnd() const { return position_ >= size_; }
  // Reads the next record into the current record and advances by one record.
  void ReadNext();
  const NodelistRecord& current() const { return current_; }

  // Reading in place: the whole records from the current position that the read block holds
  // (reading the next block when it holds none): at least one before the end test, none after.
  // Reading a record that the file cannot complete ends the program with I/O error 100, as
  // ReadNext does. Does not advance; the bytes stay valid until the next call.
  std::span<const std::uint8_t> PeekRecords();
  // Advances by that many of the records PeekRecords returned.
  void SkipRecords(std::size_t count);
  // Whether the records are read in place from a mapping (for tests and benchmarks).
  bool mapped() const { return mapping_.has_value(); }

  platform::IoStatus Close() { return file_.Close(); }

 private:
  static constexpr std::size_t kPage = 4096;
  // Room before the read area for the cut record's first part (at most 124 bytes).
  static constexpr std::size_t kHead = 128;

  platform::RecordFile file_;
  bool map_file_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  // The buffer, with the page-aligned read area at read_at_ (an index, so that moving the
  // object keeps it valid); empty until the file is read in blocks.
  std::vector<std::uint8_t> block_;
  std::size_t read_at_ = kHead;
  // The unread bytes of the block, as indexes into block_.
  std::size_t block_pos_ = 0, block_len_ = 0;
  NodelistRecord current_;
  std::optional<platform::FileMapping> mapping_;
};

}  // namespace tarvelin::nodelist
