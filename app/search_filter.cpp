#include "app/search_filter.h"

#include "platform/ascii.h"
#include "platform/decimal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARVELIN_HAVE_AVX2_FILTER 1
#endif

namespace tarvelin::app {

namespace {

constexpr std::size_t kRecordSize = nodelist::nodelist_layout::kRecordSize;

std::uint16_t U16At(const std::uint8_t* record, std::size_t offset) {
  return static_cast<std::uint16_t>(record[offset] | (record[offset + 1] << 8));
}

std::int16_t I16At(const std::uint8_t* record, std::size_t offset) {
  return static_cast<std::int16_t>(U16At(record, offset));
}

// The decimal text of a value tested once: memo[value] is 0 until then, 1 for no, 2 for yes.
template <typename Value, typename Test>
bool Remember(std::vector<std::uint8_t>& memo, Value value, Test test) {
  std::uint8_t& known = memo[static_cast<std::uint16_t>(value)];
  if (known == 0) {
    char buf[platform::kDecimalTextSize];
    known = test(platform::DecimalText(value, buf)) ? 2 : 1;
  }
  return known == 2;
}

// The bits a byte of a stored text is or-ed with before it is compared with the search
// character: 0x20 makes a letter of either case equal to the lower-case form.
std::uint8_t FoldBits(char c, TextMatch match) {
  return match == TextMatch::kIgnoringCase && c >= 'A' && c <= 'Z' ? 0x20 : 0;
}

}  // namespace

bool TextFilterUsesSimd() {
#ifdef TARVELIN_HAVE_AVX2_FILTER
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

RecordFilter::RecordFilter(const SearchFieldRow& row, std::string_view search,
                           TextFilter text_filter)
    : search_(search), match_(row.match) {
  if (search.empty()) return;  // an empty search text occurs nowhere
  switch (row.field.kind) {
    case FieldText::Kind::kNone:
      return;
    case FieldText::Kind::kStored:
      if (search.size() > row.field.capacity) return;  // longer than any text of the field
      kind_ = Kind::kStored;
      offset_ = row.field.offset;
      capacity_ = row.field.capacity;
      simd_ = text_filter == TextFilter::kBest && TextFilterUsesSimd();
      return;
    case FieldText::Kind::kNumber:
      kind_ = Kind::kNumber;
      offset_ = row.field.offset;
      memo_a_.assign(65536, 0);
      return;
    case FieldText::Kind::kNetNode: {
      const std::size_t slash = search.find('/');
      if (slash != std::string_view::npos) {
        if (search.find('/', slash + 1) != std::string_view::npos) return;  // net/node has one
        split_ = true;
        before_slash_ = search.substr(0, slash);
        after_slash_ = search.substr(slash + 1);
      }
      kind_ = Kind::kNetNode;
      memo_a_.assign(65536, 0);
      memo_b_.assign(65536, 0);
      return;
    }
  }
}

std::size_t RecordFilter::FindMatch(const std::uint8_t* records, std::size_t from, std::size_t to) {
  using namespace nodelist::nodelist_layout;
  switch (kind_) {
    case Kind::kNothing:
      return to;
    case Kind::kStored:
#ifdef TARVELIN_HAVE_AVX2_FILTER
      if (simd_) return FindStoredAvx2(records, from, to);
#endif
      return FindStoredPlain(records, from, to);
    case Kind::kNumber:
      for (std::size_t k = from; k < to; ++k) {
        if (NumberMatches(U16At(records + k * kRecordSize, offset_))) return k;
      }
      return to;
    case Kind::kNetNode:
      for (std::size_t k = from; k < to; ++k) {
        const std::uint8_t* record = records + k * kRecordSize;
        if (NetNodeMatches(I16At(record, kNet), I16At(record, kNode))) return k;
      }
      return to;
  }
  return to;
}

// The search text in full at a position of a stored text.
bool RecordFilter::StoredTextMatches(const std::uint8_t* text) const {
  for (std::size_t j = 0; j < search_.size(); ++j) {
    char c = static_cast<char>(text[j]);
    if (match_ == TextMatch::kIgnoringCase) c = platform::AsciiUpper(c);
    if (c != search_[j]) return false;
  }
  return true;
}

std::size_t RecordFilter::FindStoredPlain(const std::uint8_t* records, std::size_t from,
                                          std::size_t to) const {
  const std::size_t m = search_.size();
  for (std::size_t k = from; k < to; ++k) {
    const std::uint8_t* record = records + k * kRecordSize;
    std::size_t len = record[offset_];
    if (len > capacity_) len = capacity_;
    const std::uint8_t* text = record + offset_ + 1;
    for (std::size_t i = 0; i + m <= len; ++i) {
      if (StoredTextMatches(text + i)) return k;
    }
  }
  return to;
}

#ifdef TARVELIN_HAVE_AVX2_FILTER
// 32 start positions at a time: a position is a candidate when the byte there is the search
// text's first character and the byte m - 1 further on its last (letters folded as above).
// Loads reach at most 32 bytes past a text's capacity, which the read slack covers.
__attribute__((target("avx2"))) std::size_t RecordFilter::FindStoredAvx2(
    const std::uint8_t* records, std::size_t from, std::size_t to) const {
  const std::size_t m = search_.size();
  const std::uint8_t fold_first = FoldBits(search_.front(), match_);
  const std::uint8_t fold_last = FoldBits(search_.back(), match_);
  const __m256i first_bits = _mm256_set1_epi8(static_cast<char>(fold_first));
  const __m256i last_bits = _mm256_set1_epi8(static_cast<char>(fold_last));
  const __m256i first = _mm256_set1_epi8(static_cast<char>(search_.front() | fold_first));
  const __m256i last = _mm256_set1_epi8(static_cast<char>(search_.back() | fold_last));
  for (std::size_t k = from; k < to; ++k) {
    const std::uint8_t* record = records + k * kRecordSize;
    std::size_t len = record[offset_];
    if (len > capacity_) len = capacity_;
    if (len < m) continue;
    const std::uint8_t* text = record + offset_ + 1;
    const std::size_t starts = len - m + 1;
    for (std::size_t base = 0; base < starts; base += 32) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + base));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + base + m - 1));
      const __m256i hits =
          _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, first_bits), first),
                           _mm256_cmpeq_epi8(_mm256_or_si256(b, last_bits), last));
      auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
      if (starts - base < 32) mask &= (1u << (starts - base)) - 1;
      while (mask != 0) {
        if (StoredTextMatches(text + base + static_cast<std::size_t>(__builtin_ctz(mask))))
          return k;
        mask &= mask - 1;
      }
    }
  }
  return to;
}
#else
std::size_t RecordFilter::FindStoredAvx2(const std::uint8_t* records, std::size_t from,
                                         std::size_t to) const {
  return FindStoredPlain(records, from, to);
}
#endif

bool RecordFilter::NumberMatches(std::uint16_t value) {
  return Remember(memo_a_, value, [this](std::string_view text) {
    return TextContains(text, search_, TextMatch::kAsStored);
  });
}

bool RecordFilter::NetNodeMatches(std::int16_t net, std::int16_t node) {
  if (!split_) {
    const auto holds = [this](std::string_view text) {
      return TextContains(text, search_, TextMatch::kAsStored);
    };
    return Remember(memo_a_, net, holds) || Remember(memo_b_, node, holds);
  }
  return Remember(memo_a_, net,
                  [this](std::string_view text) { return text.ends_with(before_slash_); }) &&
         Remember(memo_b_, node,
                  [this](std::string_view text) { return text.starts_with(after_slash_); });
}

}  // namespace tarvelin::app
