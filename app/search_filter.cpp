#include "app/search_filter.h"

#include <algorithm>

#include "nodelist/nodelist.h"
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

// Records of a group whose answers are combined before any branch.
constexpr std::size_t kGroup = 8;

// A memo's answers. Or-ed over records, anything but kNo means one of them may match; and-ed
// (net and node, both needed), the same.
constexpr std::uint8_t kNo = 0, kYes = 1, kUnknown = 3;

// The decimal text of a value tested once: memo[value] is kUnknown until then.
template <typename Value, typename Test>
bool Remember(std::vector<std::uint8_t>& memo, Value value, Test test) {
  std::uint8_t& known = memo[static_cast<std::uint16_t>(value)];
  if (known == kUnknown) {
    char buf[platform::kDecimalTextSize];
    known = test(platform::DecimalText(value, buf)) ? kYes : kNo;
  }
  return known == kYes;
}

// The positions of the two characters of the search text least likely to turn up in a
// nodelist's names, cities and phone numbers, by a rough order of how common characters are
// there (anything not listed counts as rarest); one position twice for a one-character text.
void PickRarePair(std::string_view search, std::size_t& a, std::size_t& b) {
  static constexpr std::string_view kMostCommonFirst = " EAIORNTSLCDUHMGBPYKFWV-0123456789XZJQ";
  const auto commonness = [&](std::size_t i) {
    const std::size_t rank = kMostCommonFirst.find(search[i]);
    return rank == std::string_view::npos ? 0 : kMostCommonFirst.size() - rank;
  };
  a = 0;
  for (std::size_t i = 1; i < search.size(); ++i)
    if (commonness(i) < commonness(a)) a = i;
  b = a;
  for (std::size_t i = 0; i < search.size(); ++i)
    if (i != a && (b == a || commonness(i) < commonness(b))) b = i;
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
      PickRarePair(search, pair_a_, pair_b_);
      // fits_[length byte]: the start positions at which the search text fits in the text.
      for (std::size_t len = 0; len < fits_.size(); ++len) {
        const std::size_t n = std::min(len, capacity_);
        const std::size_t starts = n >= search.size() ? n - search.size() + 1 : 0;
        fits_[len] = starts >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << starts) - 1;
      }
      return;
    case FieldText::Kind::kNumber:
      kind_ = Kind::kNumber;
      offset_ = row.field.offset;
      memo_a_.assign(65536, kUnknown);
      return;
    case FieldText::Kind::kNetNode: {
      if (const std::size_t colon = search.find(':'); colon != std::string_view::npos) {
        // zone:net/node holds one colon: the zone's text ends with the part before it, and
        // net/node begins with the part after it.
        if (search.find(':', colon + 1) != std::string_view::npos) return;
        const std::string_view after = search.substr(colon + 1);
        const std::size_t slash = after.find('/');
        if (slash != std::string_view::npos && after.find('/', slash + 1) != std::string_view::npos)
          return;
        with_zone_ = true;
        before_colon_ = search.substr(0, colon);
        split_ = slash != std::string_view::npos;
        before_slash_ = after.substr(0, split_ ? slash : after.size());
        after_slash_ = split_ ? after.substr(slash + 1) : std::string_view();
        kind_ = Kind::kNetNode;
        memo_a_.assign(65536, kUnknown);
        memo_b_.assign(65536, kUnknown);
        memo_c_.assign(65536, kUnknown);
        return;
      }
      const std::size_t slash = search.find('/');
      if (slash != std::string_view::npos) {
        if (search.find('/', slash + 1) != std::string_view::npos) return;  // net/node has one
        split_ = true;
        before_slash_ = search.substr(0, slash);
        after_slash_ = search.substr(slash + 1);
      }
      kind_ = Kind::kNetNode;
      memo_a_.assign(65536, kUnknown);
      memo_b_.assign(65536, kUnknown);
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
      return FindNumber(records, from, to);
    case Kind::kNetNode:
      return FindNetNode(records, from, to);
  }
  return to;
}

// A group whose kept answers are all no is stepped over; any other is tested record by record,
// which tests the values not yet known.
std::size_t RecordFilter::FindNumber(const std::uint8_t* records, std::size_t from,
                                     std::size_t to) {
  const std::uint8_t* memo = memo_a_.data();
  std::size_t k = from;
  for (; k + kGroup <= to; k += kGroup) {
    std::uint8_t any = kNo;
#pragma GCC unroll 8
    for (std::size_t j = k; j < k + kGroup; ++j)
      any |= memo[U16At(records + j * kRecordSize, offset_)];
    if (any == kNo) continue;
    for (std::size_t j = k; j < k + kGroup; ++j) {
      if (NumberMatches(U16At(records + j * kRecordSize, offset_))) return j;
    }
  }
  for (; k < to; ++k) {
    if (NumberMatches(U16At(records + k * kRecordSize, offset_))) return k;
  }
  return to;
}

// The same for the address: a record can match while its net's answer or its node's is yes or
// unknown (either holds the search text), or with one "/" while both are.
std::size_t RecordFilter::FindNetNode(const std::uint8_t* records, std::size_t from,
                                      std::size_t to) {
  using namespace nodelist::nodelist_layout;
  const std::uint8_t* net_memo = memo_a_.data();
  const std::uint8_t* node_memo = memo_b_.data();
  const auto matches = [&](std::size_t j) {
    const std::uint8_t* record = records + j * kRecordSize;
    return NetNodeMatches(I16At(record, kNet), I16At(record, kNode));
  };
  const auto maybe = [&](std::size_t j, auto combine) {
    const std::uint8_t* record = records + j * kRecordSize;
    return combine(net_memo[static_cast<std::uint16_t>(I16At(record, kNet))],
                   node_memo[static_cast<std::uint16_t>(I16At(record, kNode))]);
  };
  if (with_zone_) {
    for (std::size_t k = from; k < to; ++k) {
      const std::uint8_t* record = records + k * kRecordSize;
      if (FullAddressMatches(I16At(record, kZone), I16At(record, kNet), I16At(record, kNode)))
        return k;
    }
    return to;
  }
  const auto find = [&](auto combine) {
    std::size_t k = from;
    for (; k + kGroup <= to; k += kGroup) {
      std::uint8_t any = kNo;
#pragma GCC unroll 8
      for (std::size_t j = k; j < k + kGroup; ++j) any |= maybe(j, combine);
      if (any == kNo) continue;
      for (std::size_t j = k; j < k + kGroup; ++j)
        if (matches(j)) return j;
    }
    for (; k < to; ++k)
      if (matches(k)) return k;
    return to;
  };
  if (split_)
    return find([](std::uint8_t net, std::uint8_t node) -> std::uint8_t { return net & node; });
  return find([](std::uint8_t net, std::uint8_t node) -> std::uint8_t { return net | node; });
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
namespace {

// Two characters of the search text, folded, compared at 32 start positions at a time.
struct AvxNeedle {
  __attribute__((target("avx2")))
  AvxNeedle(const std::string& search, TextMatch match, std::size_t at_a, std::size_t at_b)
      : a_at(at_a), b_at(at_b) {
    const std::uint8_t fold_a = FoldBits(search[at_a], match);
    const std::uint8_t fold_b = FoldBits(search[at_b], match);
    a_bits = _mm256_set1_epi8(static_cast<char>(fold_a));
    b_bits = _mm256_set1_epi8(static_cast<char>(fold_b));
    a = _mm256_set1_epi8(static_cast<char>(search[at_a] | fold_a));
    b = _mm256_set1_epi8(static_cast<char>(search[at_b] | fold_b));
  }

  // The start positions in the text (after its length byte) where both characters agree, as
  // bits; positions past the text are not cut off here.
  template <std::size_t kChunks>
  __attribute__((target("avx2"), always_inline)) std::uint64_t Candidates(
      const std::uint8_t* text) const {
    std::uint64_t mask = 0;
    for (std::size_t c = 0; c < kChunks; ++c) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32 * c + a_at));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32 * c + b_at));
      const __m256i hits = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x, a_bits), a),
                                            _mm256_cmpeq_epi8(_mm256_or_si256(y, b_bits), b));
      mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hits)))
              << (32 * c);
    }
    return mask;
  }

  std::size_t a_at, b_at;
  __m256i a_bits, b_bits, a, b;
};

}  // namespace

// 32 start positions at a time: a position is a candidate when the bytes there agree with the
// two chosen characters of the search text (letters folded as above), cut by a table to the
// positions where the search text fits in the record's text. A group's candidates are or-ed
// before the one branch, and only a group with one is looked at again, record by record. Loads
// reach at most 31 bytes past a text's capacity (Phone's: 27 past the record), which the read
// slack covers.
template <std::size_t kChunks>
__attribute__((target("avx2"))) std::size_t RecordFilter::FindStoredAvx2Chunks(
    const std::uint8_t* records, std::size_t from, std::size_t to) const {
  static_assert(kChunks == 1 || kChunks == 2);
  static_assert(nodelist::NodelistFile::kReadSlack >= 64);
  const AvxNeedle needle(search_, match_, pair_a_, pair_b_);
  const std::uint64_t* const fits = fits_.data();
  const std::uint8_t* const texts = records + offset_ + 1;
  std::size_t k = from;
  while (k < to) {
    std::size_t end = to;
    for (; k + kGroup <= to; k += kGroup) {
      std::uint64_t any = 0;
#pragma GCC unroll 8
      for (std::size_t j = k; j < k + kGroup; ++j) {
        const std::uint8_t* text = texts + j * kRecordSize;
        any |= needle.Candidates<kChunks>(text) & fits[text[-1]];
      }
      if (any != 0) {
        end = k + kGroup;
        break;
      }
    }
    // The group with a candidate, or the records after the last whole group.
    for (; k < end; ++k) {
      const std::uint8_t* text = texts + k * kRecordSize;
      for (std::uint64_t mask = needle.Candidates<kChunks>(text) & fits[text[-1]]; mask != 0;
           mask &= mask - 1) {
        if (StoredTextMatches(text + static_cast<std::size_t>(__builtin_ctzll(mask)))) return k;
      }
    }
  }
  return to;
}

std::size_t RecordFilter::FindStoredAvx2(const std::uint8_t* records, std::size_t from,
                                         std::size_t to) const {
  // Start positions of the search text in the field: 32 to a chunk.
  return capacity_ - search_.size() + 1 <= 32 ? FindStoredAvx2Chunks<1>(records, from, to)
                                              : FindStoredAvx2Chunks<2>(records, from, to);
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

// With the zone: the zone's text ends with the part before the colon; with a "/" after it, the
// net's text is the part between and the node's text begins with the part after the "/";
// without one, the net's text begins with the part after the colon.
bool RecordFilter::FullAddressMatches(std::int16_t zone, std::int16_t net, std::int16_t node) {
  if (!Remember(memo_c_, zone,
                [this](std::string_view text) { return text.ends_with(before_colon_); }))
    return false;
  if (!split_)
    return Remember(memo_a_, net,
                    [this](std::string_view text) { return text.starts_with(before_slash_); });
  return Remember(memo_a_, net, [this](std::string_view text) { return text == before_slash_; }) &&
         Remember(memo_b_, node,
                  [this](std::string_view text) { return text.starts_with(after_slash_); });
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
