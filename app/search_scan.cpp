#include "app/search_scan.h"

#include <algorithm>
#include <cstring>

#include "app/search_filter.h"

namespace tarvelin::app {

namespace {

constexpr std::size_t kRecordSize = nodelist::nodelist_layout::kRecordSize;
constexpr std::uint64_t kDotEvery = 100;

}  // namespace

// Record by record, the scan is: the dot when one is due, the keys, the read, the test, and the
// visitor for a match or an owed key. Here it runs block by block: the filter looks for the
// first match in the rest of the read block at once, and the scan steps over the records
// before it up to the next record before which a key test is due. The dots due before the
// records stepped over are handed to the visitor together once they are passed, so the
// caller sees the same dots, hits and questions in the same order as record by record.
//
// Keys are asked for before the first record (the menu and "Stand By" come just before it),
// before every record that follows one the visitor handled (it may have written and read),
// after every dot or run of dots, and otherwise at least every kPollEvery records. Keys cannot
// arrive anywhere else without the caller's timing deciding it, so type-ahead and the "More"
// question after a struck key come out as if every record were asked.
ScanEnd ScanNodelist(nodelist::NodelistFile& file, const SearchFieldRow& row,
                     std::string_view search, ScanVisitor& visitor, TextFilter text_filter) {
  RecordFilter filter(row, search, text_filter);
  bool matched_any = false;
  bool key_flag = false;
  bool end_after_read = false;
  bool poll_due = true;
  std::uint64_t index = 0;  // of the record to be read next
  std::uint64_t next_poll = 0;
  // What the filter found: the records from index to tested_to are tested, and next_hit is the
  // first of them that matches (the last tested one), or kNoHit.
  constexpr std::uint64_t kNoHit = ~std::uint64_t{0};
  std::uint64_t tested_to = 0, next_hit = kNoHit;
  file.Rewind();
  while (!file.AtEnd()) {
    if (!matched_any && (index + 1) % kDotEvery == 0) {
      visitor.ProgressDots(1);
      poll_due = true;
    }
    if (poll_due || index >= next_poll) {
      if (visitor.TakeStruckKeys()) key_flag = true;
      poll_due = false;
      next_poll = index + kPollEvery;
    }
    const std::span<const std::uint8_t> block = file.PeekRecords();
    if (end_after_read) return ScanEnd::kStopped;  // the record is read, not tested

    const std::size_t in_block = block.size() / kRecordSize;
    if (index >= tested_to) {
      const std::size_t hit = filter.FindMatch(block.data(), 0, in_block);
      next_hit = hit < in_block ? index + hit : kNoHit;
      tested_to = index + (hit < in_block ? hit + 1 : in_block);
    }
    // The records up to the next one that a key test comes before; only this one while a
    // key's question is owed.
    const std::uint64_t stop = key_flag ? 1 : std::min(tested_to - index, next_poll - index);
    const bool matched = next_hit < index + stop;
    const auto taken = static_cast<std::size_t>(matched ? next_hit - index + 1 : stop);
    // The dots due before the records after this one in the run: before record r when r + 1 is
    // a multiple of kDotEvery, for r from index + 1 to index + taken - 1 (none while a key's
    // question is owed: then the run is this record alone).
    const std::uint64_t dots =
        matched_any ? 0 : (index + taken) / kDotEvery - (index + 1) / kDotEvery;
    if (!matched && !key_flag) {
      file.SkipRecords(taken);
      index += taken;
      if (dots > 0) {
        visitor.ProgressDots(dots);
        poll_due = true;
      }
      continue;
    }
    if (dots > 0) {
      // The last of them came just before the hit: so do the keys asked after a dot.
      visitor.ProgressDots(dots);
      if (visitor.TakeStruckKeys()) key_flag = true;
    }
    nodelist::NodelistRecord record;
    std::memcpy(record.bytes.data(), block.data() + (taken - 1) * kRecordSize, kRecordSize);
    file.SkipRecords(taken);
    index += taken;
    matched_any = matched_any || matched;
    const ScanStep step = visitor.AfterRecord(record, matched, key_flag);
    if (step == ScanStep::kEnd) return ScanEnd::kStopped;
    end_after_read = step == ScanStep::kEndAfterNextRead;
    poll_due = true;
  }
  return ScanEnd::kEndOfFile;
}

}  // namespace tarvelin::app
