#include "app/search_scan.h"

namespace tarvelin::app {

ScanEnd ScanNodelist(nodelist::NodelistFile& file, const SearchFieldRow& row,
                     std::string_view search, ScanVisitor& visitor) {
  bool matched_any = false;
  bool key_flag = false;
  bool end_after_read = false;
  int progress = 0;
  file.Rewind();
  while (!file.AtEnd()) {
    if (!matched_any && ++progress == 100) {
      visitor.ProgressDot();
      progress = 0;
    }
    if (visitor.TakeStruckKeys()) key_flag = true;
    file.ReadNext();
    if (end_after_read) return ScanEnd::kStopped;
    const bool matched = FieldMatches(row, file.current(), search);
    matched_any = matched_any || matched;
    if (matched || key_flag) {
      const ScanStep step = visitor.AfterRecord(file.current(), matched, key_flag);
      if (step == ScanStep::kEnd) return ScanEnd::kStopped;
      end_after_read = step == ScanStep::kEndAfterNextRead;
    }
  }
  return ScanEnd::kEndOfFile;
}

}  // namespace tarvelin::app
