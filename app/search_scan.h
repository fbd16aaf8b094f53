// The per-record work of a nodelist search: the decimal texts of a record's numbers and the
// test of a record against the search text. Kept free of the heap, since a search runs it for
// every record of the nodelist.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/app.h"
#include "doorkit/text.h"
#include "nodelist/nodelist.h"

namespace tarvelin::app {

// Forms NodeText, NetText and BaudText of each record of a scan without the heap. A nodelist
// comes sorted by net, its node numbers recur in every net and it holds few distinct baud
// rates, so the former keeps the texts it has formed in a small table by number and copies a
// text it already knows instead of forming it again. One former per scan: it assumes nothing
// else changes the three texts while the scan runs.
class NumberTextFormer {
 public:
  NumberTextFormer();
  void Form(const NodelistRecord& record, doorkit::Text<24>& node_text, doorkit::Text<24>& net_text,
            doorkit::Text<24>& baud_text);

 private:
  struct Known {
    std::int32_t value;
    doorkit::Text<24> text;
  };
  static constexpr std::size_t kTableSize = 1024;
  void FormOne(std::int16_t value, std::int32_t& last, doorkit::Text<24>& text);

  std::array<Known, kTableSize> table_;
  // Outside the 16-bit range, so the first record always forms its texts.
  std::int32_t node_ = -100000, net_ = -100000, baud_ = -100000;
};

// True when the (upper-case) search text occurs in the field's text of the record. An empty
// search text occurs nowhere.
bool RecordMatches(const NodelistRecord& record, SearchField field, std::string_view search,
                   std::string_view node_text, std::string_view net_text,
                   std::string_view baud_text);

}  // namespace tarvelin::app
