/*
 * Tests one record against a search by turning the chosen field into text and looking for the
 * search text inside it. FieldMatches picks the text by the row's kind, and TextContains compares
 * it in the row's mode. Numbers are formed in a buffer the caller owns, so no state is kept
 * between calls.
 */
#include "app/search_fields.h"

#include "platform/ascii.h"
#include "platform/decimal.h"

namespace tarvelin::app {

namespace {

// Only the text is folded, so with fold a lower-case letter in search matches nothing.
template <bool fold>
bool Occurs(std::string_view text, std::string_view search) {
  const std::size_t m = search.size(), n = text.size();
  // Without the first test, an empty search would match at position 0 of any non-empty text.
  if (m == 0 || m > n) return false;
  for (std::size_t i = 0; i + m <= n; ++i) {
    std::size_t j = 0;
    while (j < m && (fold ? platform::AsciiUpper(text[i + j]) : text[i + j]) == search[j]) ++j;
    if (j == m) return true;
  }
  return false;
}

}  // namespace

const SearchFieldRow* SearchFieldForKey(char key) {
  for (const SearchFieldRow& row : kSearchFields) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

bool TextContains(std::string_view text, std::string_view search, TextMatch match) {
  return match == TextMatch::kIgnoringCase ? Occurs<true>(text, search)
                                           : Occurs<false>(text, search);
}

// The view points into record or buf, so it must not outlive either.
std::string_view FieldTextOf(const FieldText& field, const nodelist::NodelistRecord& record,
                             char (&buf)[32]) {
  switch (field.kind) {
    case FieldText::Kind::kStored:
      return record.TextAt(field.offset, field.capacity);
    case FieldText::Kind::kNumber:
      // Read unsigned, so a stored 38400 gives "38400" and not "-27136".
      return {buf, platform::WriteDecimal(buf, record.U16(field.offset))};
    case FieldText::Kind::kNetNode: {
      // Each 16-bit number takes at most 6 characters: both and the "/" fit with room to spare.
      char* end = platform::WriteDecimal(buf, record.Net());
      *end++ = '/';
      return {buf, platform::WriteDecimal(end, record.Node())};
    }
    case FieldText::Kind::kNone:
      break;
  }
  return {};
}

std::string_view FullAddressText(const nodelist::NodelistRecord& record, char (&buf)[32]) {
  // Three 16-bit numbers of at most 6 characters each, ":" and "/": 20 characters.
  char* end = platform::WriteDecimal(buf, record.Zone());
  *end++ = ':';
  end = platform::WriteDecimal(end, record.Net());
  *end++ = '/';
  return {buf, platform::WriteDecimal(end, record.Node())};
}

bool FieldMatches(const SearchFieldRow& row, const nodelist::NodelistRecord& record,
                  std::string_view search) {
  if (row.field.kind == FieldText::Kind::kNone) return false;
  char buf[32];
  // Net/node text has no colon; "2:203/1" is found in "2:203/15".
  if (row.field.kind == FieldText::Kind::kNetNode && search.find(':') != std::string_view::npos)
    return TextContains(FullAddressText(record, buf), search, row.match);
  return TextContains(FieldTextOf(row.field, record, buf), search, row.match);
}

}  // namespace tarvelin::app
