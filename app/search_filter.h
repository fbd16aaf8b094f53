// The test of a search field over the records of a read block, in place. A scan asks for the
// first record of a run that holds a match and steps over the rest without looking at each
// record's bytes one by one:
// - a stored text (Name, City, Phone): each record's text is compared 32 positions at a time
//   for two of the search text's characters, the rarest ones (letters in either case when case
//   is ignored), the positions past the record's text masked off by a table, and the masks of a
//   group of records tested together; only a position where both characters agree is compared
//   in full. AVX2 where the CPU has it, plain C++ otherwise;
// - a number (Baud): the decimal text of each value is tested once and the answer kept;
// - the address (Node): the net's text is tested once per net value and the node's once per
//   node value; net/node holds the search text when the net's text does, or the node's text
//   does, or (for a search text with one "/") the net's text ends with the part before it and
//   the node's text begins with the part after it. A search text with a colon is looked for in
//   zone:net/node the same way, with the zone's text tested once per zone value.
// For the numbers the kept answers of a group of records are combined first, so a group that
// cannot match costs a few table loads per record and one branch.
// The answers are exactly those of FieldMatches, record by record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/search_fields.h"

namespace tarvelin::app {

// How stored texts are compared: the fastest way this CPU has, or plain C++ (which the tests
// compare with the other).
enum class TextFilter : std::uint8_t { kBest, kPlain };

// True when kBest compares stored texts with vector instructions on this CPU.
bool TextFilterUsesSimd();

class RecordFilter {
 public:
  RecordFilter(const SearchFieldRow& row, std::string_view search, TextFilter text_filter);

  // The index of the first record in [from, to) of the records at `records` (125 bytes each,
  // NodelistFile::kReadSlack bytes readable past the last) whose field holds the search text,
  // or `to` when none does.
  std::size_t FindMatch(const std::uint8_t* records, std::size_t from, std::size_t to);

 private:
  enum class Kind : std::uint8_t { kNothing, kStored, kNumber, kNetNode };
  // Memo of a test by 16-bit value: no, yes, or unknown until it has been tested (bits, so that
  // the answers of a group of records combine without a branch).
  using Memo = std::vector<std::uint8_t>;

  std::size_t FindStoredPlain(const std::uint8_t* records, std::size_t from, std::size_t to) const;
  std::size_t FindStoredAvx2(const std::uint8_t* records, std::size_t from, std::size_t to) const;
  template <std::size_t kChunks>
  std::size_t FindStoredAvx2Chunks(const std::uint8_t* records, std::size_t from,
                                   std::size_t to) const;
  std::size_t FindNumber(const std::uint8_t* records, std::size_t from, std::size_t to);
  std::size_t FindNetNode(const std::uint8_t* records, std::size_t from, std::size_t to);
  bool StoredTextMatches(const std::uint8_t* text) const;
  bool NumberMatches(std::uint16_t value);  // the baud rate, unsigned
  bool NetNodeMatches(std::int16_t net, std::int16_t node);
  bool FullAddressMatches(std::int16_t zone, std::int16_t net, std::int16_t node);

  Kind kind_ = Kind::kNothing;
  std::string search_;
  std::size_t offset_ = 0, capacity_ = 0;
  TextMatch match_ = TextMatch::kAsStored;
  bool simd_ = false;
  // A stored text: the two characters the vector filter compares first, and for each length
  // byte the start positions at which the search text fits in the record's text, as bits.
  std::size_t pair_a_ = 0, pair_b_ = 0;
  std::array<std::uint64_t, 256> fits_{};
  // The address: with one "/" in the search text, the parts before and after it.
  bool split_ = false;
  std::string before_slash_, after_slash_;
  // A search text with a colon looks at zone:net/node: the part before the colon, and the
  // parts of the rest split at its "/" as above (before_slash_ is all of it without one).
  bool with_zone_ = false;
  std::string before_colon_;
  Memo memo_a_, memo_b_, memo_c_;  // net, node, zone
};

}  // namespace tarvelin::app
