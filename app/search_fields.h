// The fields a caller can search, one table row each: the menu key, its label in the menu, the
// echo when it is chosen, the text of a record that is searched and how it is compared. The
// menu, the key choice, the scan and its block filter all read this table, so a new field is
// one more row (docs/DEVELOPING.md shows how).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "nodelist/nodelist.h"

namespace tarvelin::app {

// The text of a record that a field searches.
struct FieldText {
  enum class Kind : std::uint8_t {
    kNone,     // the menu's Quit: no field
    kStored,   // a length-prefixed text of the record, at `offset`, of `capacity` characters
    kNumber,   // the decimal text of the unsigned 16-bit number at `offset` (the baud rate)
    kNetNode,  // the address as net/node, from the decimal texts of Net and Node
  };
  Kind kind = Kind::kNone;
  std::size_t offset = 0;
  std::size_t capacity = 0;
};

constexpr FieldText StoredText(std::size_t offset, std::size_t capacity) {
  return {FieldText::Kind::kStored, offset, capacity};
}
constexpr FieldText NumberText(std::size_t offset) {
  return {FieldText::Kind::kNumber, offset, 0};
}
constexpr FieldText NetNodeText() {
  return {FieldText::Kind::kNetNode, 0, 0};
}

// How the search text is looked for in the field's text. The search text is upper case, as
// the search prompt reads it.
enum class TextMatch : std::uint8_t {
  kIgnoringCase,  // in the text with its letters a-z upper-cased
  kAsStored,      // in the text exactly as it is
};

struct SearchFieldRow {
  char key;                // the menu key, upper case (the caller may type either case)
  std::string_view label;  // the menu label, the key's character in brackets
  std::string_view echo;   // written when the key is chosen
  FieldText field;
  TextMatch match;
};

// The menu in its order, Quit last. For Node the address net/node is searched: its text holds
// the node's and the net's texts, so one test covers all three. A search text with a colon is
// looked for in zone:net/node instead (FieldMatches).
inline constexpr SearchFieldRow kSearchFields[] = {
    {'N', "[N]ode", "Node", NetNodeText(), TextMatch::kAsStored},
    {'B', "[B]aud", "Baud", NumberText(nodelist::nodelist_layout::kBaud), TextMatch::kAsStored},
    {'P', "[P]hone", "Phone",
     StoredText(nodelist::nodelist_layout::kPhone, nodelist::nodelist_layout::kPhoneCapacity),
     TextMatch::kAsStored},
    {'A', "N[a]me", "Name",
     StoredText(nodelist::nodelist_layout::kName, nodelist::nodelist_layout::kNameCapacity),
     TextMatch::kIgnoringCase},
    {'C', "[C]ity", "City",
     StoredText(nodelist::nodelist_layout::kCity, nodelist::nodelist_layout::kCityCapacity),
     TextMatch::kIgnoringCase},
    {'Q', "[Q]uit", "Quit", {}, TextMatch::kAsStored},
};

// Every label shows its key in brackets, in either case, and every key is its own.
consteval bool SearchFieldsAreWellFormed() {
  for (std::size_t i = 0; i < std::size(kSearchFields); ++i) {
    const SearchFieldRow& row = kSearchFields[i];
    const std::size_t open = row.label.find('[');
    if (open == std::string_view::npos || open + 2 >= row.label.size()) return false;
    if (row.label[open + 2] != ']') return false;
    const char shown = row.label[open + 1];
    if (shown != row.key && shown != row.key - 'A' + 'a') return false;
    if (row.key < 'A' || row.key > 'Z') return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kSearchFields[j].key == row.key) return false;
    }
  }
  return true;
}
static_assert(SearchFieldsAreWellFormed(), "a search field row needs a label like \"N[a]me\"");

// The row of an upper-case menu key, or nullptr when the menu has no such key.
const SearchFieldRow* SearchFieldForKey(char key);

// True when search occurs in text; with kIgnoringCase the text counts as upper-cased. An
// empty search text occurs nowhere.
bool TextContains(std::string_view text, std::string_view search, TextMatch match);

// The record's text for the field: a view into the record for a stored text, else formed in
// buf.
std::string_view FieldTextOf(const FieldText& field, const nodelist::NodelistRecord& record,
                             char (&buf)[32]);

// The record's address as zone:net/node, formed in buf.
std::string_view FullAddressText(const nodelist::NodelistRecord& record, char (&buf)[32]);

// The test of one record, record by record: the search text occurs in the field's text. For
// the address, a search text with a colon is looked for in zone:net/node, any other in
// net/node.
bool FieldMatches(const SearchFieldRow& row, const nodelist::NodelistRecord& record,
                  std::string_view search);

}  // namespace tarvelin::app
