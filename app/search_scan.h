// The scan of a nodelist search: every record from the first to the last, tested against the
// search text by one field, with the progress dots and the test for keys struck during the
// scan. It writes and reads nothing itself: what the caller sees comes from the visitor, so the
// search dialogue and the benchmarks run the same scan.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/search_fields.h"
#include "app/search_filter.h"
#include "nodelist/nodelist.h"

namespace tarvelin::app {

// What the scan does after the visitor has handled a record.
enum class ScanStep : std::uint8_t {
  kGoOn,             // on with the next record
  kEnd,              // the scan ends now
  kEndAfterNextRead  // the scan ends once the next record has been read (not tested)
};

enum class ScanEnd : std::uint8_t { kEndOfFile, kStopped };

class ScanVisitor {
 public:
  virtual ~ScanVisitor() = default;
  // A dot is due just before the 100th, 200th, ... record is read, as long as no record has
  // matched. Dots due before records that cannot match and have no key to ask for come
  // together (count of them): the caller sees the same dots, and nothing happens between them.
  virtual void ProgressDots(std::uint64_t count) = 0;
  // Takes a key waiting on the local keyboard and one waiting on the line and throws them
  // away; true when there was one. Asked before a record is read (not before every one: see
  // ScanNodelist).
  virtual bool TakeStruckKeys() = 0;
  // Called for every record that matched, and for every record read while a key struck
  // during the scan is still owed its question (key_flag; the visitor clears it when it asks).
  virtual ScanStep AfterRecord(const nodelist::NodelistRecord& record, bool matched,
                               bool& key_flag) = 0;
};

// Keys struck during a scan are asked for at least this often (in records): a few
// milliseconds of scanning at most, however fast the records go by.
inline constexpr std::uint64_t kPollEvery = 4096;

// Rewinds the file and scans it to the end, or until the visitor ends the scan. An empty
// search text, or the Quit row, matches no record (the scan still reads every record).
ScanEnd ScanNodelist(nodelist::NodelistFile& file, const SearchFieldRow& row,
                     std::string_view search, ScanVisitor& visitor,
                     TextFilter text_filter = TextFilter::kBest);

}  // namespace tarvelin::app
