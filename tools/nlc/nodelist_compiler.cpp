#include "tools/nlc/nodelist_compiler.h"

#include <array>
#include <cstring>
#include <limits>

#include "platform/ascii.h"
#include "tools/nlc/internet_address.h"
#include "tools/nlc/nlc_messages.h"

namespace tarvelin::nlc {

namespace {

enum class NumberResult { kOk, kNotNumber, kOutOfRange };

// A decimal number of digits only (no sign): the address fields of a nodelist.
NumberResult ParseNumber(std::string_view s, long max, long* out) {
  s = platform::TrimBlanks(s);
  if (s.empty()) return NumberResult::kNotNumber;
  long v = 0;
  bool big = false;
  for (char c : s) {
    if (c < '0' || c > '9') return NumberResult::kNotNumber;
    if (!big) v = v * 10 + (c - '0');
    if (v > max) big = true;
  }
  if (big) return NumberResult::kOutOfRange;
  *out = v;
  return NumberResult::kOk;
}

// A text field written into the record at field (its length byte, then the characters): at
// most capacity characters, underscores turned into spaces when spaced, control characters
// into "?". True when one was replaced.
bool StoreText(std::uint8_t* field, std::size_t capacity, std::string_view s, bool spaced) {
  const std::size_t n = s.size() < capacity ? s.size() : capacity;
  field[0] = static_cast<std::uint8_t>(n);
  std::uint8_t* to = field + 1;
  const char* from = s.data();
  // Eight characters at a time, each byte of a word on its own: a mask with 0x80 in the bytes
  // that are control characters or underscores, then those bytes set to "?" or " ".
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = kOnes * 0x80, kLow = kOnes * 0x7F;
  // 0x80 in each byte of x that is zero, exactly (no carry from one byte to the next).
  const auto zero_bytes = [](std::uint64_t x) { return ~(((x & kLow) + kLow) | x) & kHigh; };
  std::uint64_t any_control = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, from + i, 8);
    // Below 32: the low seven bits plus 0x60 stay under 0x80, and the high bit is clear.
    const std::uint64_t control =
        (~(((x & kLow) + kOnes * 0x60) | x) & kHigh) | zero_bytes(x ^ (kOnes * 0x7F));
    const std::uint64_t underscore = spaced ? zero_bytes(x ^ (kOnes * '_')) : 0;
    const std::uint64_t control_bytes = (control >> 7) * 0xFF;
    const std::uint64_t underscore_bytes = (underscore >> 7) * 0xFF;
    x = (x & ~(control_bytes | underscore_bytes)) | (control_bytes & (kOnes * '?')) |
        (underscore_bytes & (kOnes * ' '));
    any_control |= control;
    std::memcpy(to + i, &x, 8);
  }
  // The last few one by one.
  bool replaced = any_control != 0;
  for (; i < n; ++i) {
    const auto c = static_cast<std::uint8_t>(from[i]);
    const bool control = c < 32 || c == 0x7F;
    replaced |= control;
    to[i] = control ? '?' : (spaced && c == '_') ? ' ' : c;
  }
  return replaced;
}

// The baud field is a number in the text; the record holds an unsigned 16-bit value, so every
// rate up to 65535 is kept exactly. Faster rates are stored as 65535, the largest the field
// holds.
std::uint16_t BaudOf(std::string_view s) {
  long v = 0;
  switch (ParseNumber(s, std::numeric_limits<std::uint16_t>::max(), &v)) {
    case NumberResult::kOk:
      return static_cast<std::uint16_t>(v);
    case NumberResult::kOutOfRange:
      return std::numeric_limits<std::uint16_t>::max();
    case NumberResult::kNotNumber:
      break;
  }
  return 0;
}

struct Keyword {
  std::string_view word;
  EntryKind kind;
};
constexpr Keyword kKeywords[] = {
    {"", EntryKind::kNode},     {"Zone", EntryKind::kZone}, {"Region", EntryKind::kRegion},
    {"Host", EntryKind::kHost}, {"Hub", EntryKind::kHub},   {"Pvt", EntryKind::kPvt},
    {"Hold", EntryKind::kHold}, {"Down", EntryKind::kDown},
};

constexpr std::size_t kMinFields = 7;
constexpr long kMaxNumber = std::numeric_limits<std::int16_t>::max();
constexpr std::size_t kRecordBlock = 125 * 4096;  // 500 KB: written in few large writes

}  // namespace

CostTable CostTable::Parse(std::string_view name, std::string_view text,
                           std::vector<std::string>* errors) {
  CostTable table;
  std::size_t line_no = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = platform::TrimBlanks(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    auto fail = [&](std::string_view what) {
      if (errors)
        errors->push_back(std::string(name) + ":" + std::to_string(line_no) + ": " +
                          std::string(what));
    };
    std::size_t gap = 0;
    while (gap < line.size() && line[gap] != ' ' && line[gap] != '\t') ++gap;
    const std::string_view prefix = line.substr(0, gap);
    std::string_view cost_text = platform::TrimBlanks(line.substr(gap));
    bool negative = false;
    if (!cost_text.empty() && cost_text.front() == '-') {
      negative = true;
      cost_text.remove_prefix(1);
    }
    long cost = 0;
    if (cost_text.empty()) {
      fail("a cost table line is \"PREFIX COST\"");
    } else if (const NumberResult r = ParseNumber(cost_text, kMaxNumber, &cost);
               r != NumberResult::kOk) {
      fail(r == NumberResult::kOutOfRange ? "cost out of range (-32767 to 32767)"
                                          : "cost " + Quoted(cost_text) + " is not a number");
    } else {
      table.Add(std::string(prefix), static_cast<std::int16_t>(negative ? -cost : cost));
    }
  }
  return table;
}

std::int16_t CostTable::CostOf(std::string_view phone) const {
  // Try the phone's own prefixes from the longest down; the map finds each in log time.
  for (std::size_t len = phone.size(); len > 0; --len) {
    auto it = costs_.find(phone.substr(0, len));
    if (it != costs_.end()) return it->second;
  }
  return 0;
}

struct NodelistCompiler::FileState {
  std::string_view name;
  std::size_t line_no = 0;
  int zone = 0;  // 0: no zone known yet
  int net = 0;
  bool in_boss_section = false;
};

NodelistCompiler::NodelistCompiler(CompileOptions options, RecordOutput* output,
                                   MessageSink messages)
    : options_(options), output_(output ? output : &own_output_), sink_(std::move(messages)) {
  pending_.resize(kRecordBlock);
}

void NodelistCompiler::AddMessage(std::string message) {
  if (sink_)
    sink_(message);
  else
    messages_.push_back(std::move(message));
}

void NodelistCompiler::LineMessage(const FileState& state, std::string_view what) {
  if (!options_.line_messages) return;
  std::string m(state.name);
  m += ':';
  m += std::to_string(state.line_no);
  m += ": ";
  m += what;
  AddMessage(std::move(m));
}

void NodelistCompiler::LineError(const FileState& state, std::string_view what) {
  ++lines_skipped_;
  LineMessage(state, what);
}

void NodelistCompiler::WriteRecord(const nodelist::NodelistRecord& record) {
  std::memcpy(pending_.data() + pending_size_, record.bytes.data(), record.bytes.size());
  pending_size_ += record.bytes.size();
  if (pending_size_ == kRecordBlock) Flush();
}

void NodelistCompiler::Flush() {
  if (pending_size_ == 0) return;
  output_->Write(std::string_view(pending_.data(), pending_size_));
  pending_size_ = 0;
}

bool NodelistCompiler::CompileList(std::string_view name, LineSource& lines, CrcResult* crc) {
  FileState state;
  state.name = name;
  state.zone = options_.default_zone;
  state.net = options_.default_zone;

  Line line;
  while (lines.Next(&line)) {
    ++state.line_no;
    if (line.cut) {
      LineError(state, "line longer than " + std::to_string(kMaxLineLength) + " characters");
      continue;
    }
    AddLine(state, line.text);
  }
  Flush();
  if (crc) *crc = CrcResult::kNone;
  if (!lines.error().empty()) return false;

  const int stated = lines.stated_crc();
  if (stated >= 0 && stated != lines.body_crc()) {
    AddMessage(std::string(name) + ":1: warning: CRC mismatch: the first line gives " +
               std::to_string(stated) + ", the file has " + std::to_string(lines.body_crc()));
    if (crc) *crc = CrcResult::kMismatch;
  } else if (stated >= 0 && crc) {
    *crc = CrcResult::kOk;
  }
  return true;
}

// A data line split without copying: only the first seven fields are looked at, the flags
// after them only for an internet address.
struct NodelistCompiler::Fields {
  std::array<std::string_view, kMinFields> field;
  std::string_view flags;
  std::size_t count = 0;
};

namespace {

void SplitFields(std::string_view line, std::array<std::string_view, kMinFields>* fields,
                 std::string_view* flags, std::size_t* count) {
  const char* const end = line.data() + line.size();
  for (const char* start = line.data();;) {
    const auto* found =
        static_cast<const char*>(std::memchr(start, ',', static_cast<std::size_t>(end - start)));
    const char* comma = found ? found : end;
    (*fields)[(*count)++] = std::string_view(start, static_cast<std::size_t>(comma - start));
    if (comma == end) break;
    start = comma + 1;
    if (*count == kMinFields) {
      *flags = std::string_view(start, static_cast<std::size_t>(end - start));
      break;
    }
  }
}

bool StartsSection(EntryKind kind) {
  return kind == EntryKind::kZone || kind == EntryKind::kRegion || kind == EntryKind::kHost;
}

}  // namespace

void NodelistCompiler::AddLine(FileState& state, std::string_view line) {
  line = platform::TrimBlanks(line);
  if (line.empty() || line.front() == ';') return;
  Fields fields;
  SplitFields(line, &fields.field, &fields.flags, &fields.count);
  const std::optional<EntryKind> kind = KindOfLine(state, fields);
  if (!kind) return;
  int node = 0;
  if (!PlaceEntry(state, *kind, fields, &node)) return;
  FillRecord(state, *kind, node, fields);
}

std::optional<EntryKind> NodelistCompiler::KindOfLine(FileState& state, const Fields& fields) {
  const std::string_view keyword = platform::TrimBlanks(fields.field[0]);
  if (platform::EqualIgnoringCase(keyword, "Point")) {
    ++point_lines_;
    return std::nullopt;
  }
  if (platform::EqualIgnoringCase(keyword, "Boss")) {
    // Boss,zone:net/node starts a section of points under that node.
    const std::string_view address =
        fields.count > 1 ? platform::TrimBlanks(fields.field[1]) : std::string_view();
    const std::size_t colon = address.find(':'), slash = address.find('/');
    long z = 0, n = 0, f = 0;
    if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon ||
        ParseNumber(address.substr(0, colon), kMaxNumber, &z) != NumberResult::kOk ||
        ParseNumber(address.substr(colon + 1, slash - colon - 1), kMaxNumber, &n) !=
            NumberResult::kOk ||
        ParseNumber(address.substr(slash + 1), kMaxNumber, &f) != NumberResult::kOk) {
      LineError(state, "Boss address " + Quoted(address) + " is not zone:net/node");
    }
    state.in_boss_section = true;
    return std::nullopt;
  }
  const Keyword* kw = nullptr;
  for (const Keyword& k : kKeywords)
    if (platform::EqualIgnoringCase(keyword, k.word)) kw = &k;
  if (!kw) {
    LineError(state, "unknown keyword " + Quoted(keyword));
    return std::nullopt;
  }
  if (state.in_boss_section) {
    if (!StartsSection(kw->kind)) {
      ++boss_systems_;
      return std::nullopt;
    }
    state.in_boss_section = false;
  }
  return kw->kind;
}

bool NodelistCompiler::PlaceEntry(FileState& state, EntryKind kind, const Fields& fields,
                                  int* node) {
  if (fields.count < kMinFields) {
    LineError(state, std::to_string(fields.count) + " fields; a system line has at least " +
                         std::to_string(kMinFields));
    return false;
  }
  long number = 0;
  const std::string_view number_text = platform::TrimBlanks(fields.field[1]);
  switch (ParseNumber(number_text, kMaxNumber, &number)) {
    case NumberResult::kOk:
      break;
    case NumberResult::kNotNumber:
      LineError(state, "number " + Quoted(number_text) + " is not a number");
      return false;
    case NumberResult::kOutOfRange:
      LineError(state, "number " + Cut(number_text) + " is out of range (0 to 32767)");
      return false;
  }
  *node = static_cast<int>(number);
  if (kind == EntryKind::kZone) {
    state.zone = *node;
    state.net = *node;
    *node = 0;
  } else if (StartsSection(kind) && state.zone != 0) {
    state.net = *node;
    *node = 0;
  }
  if (state.zone == 0) {
    LineError(state, "no Zone line before this system (give the zone with --zone)");
    return false;
  }
  if (kind == EntryKind::kDown && options_.drop_down) {
    ++down_dropped_;
    return false;
  }
  return true;
}

void NodelistCompiler::FillRecord(const FileState& state, EntryKind kind, int node,
                                  const Fields& fields) {
  using namespace nodelist::nodelist_layout;
  nodelist::NodelistRecord r;
  r.bytes[kKind] = static_cast<std::uint8_t>(kind);
  r.SetU16(kZone, static_cast<std::uint16_t>(state.zone));
  r.SetU16(kNet, static_cast<std::uint16_t>(state.net));
  r.SetU16(kNode, static_cast<std::uint16_t>(node));
  bool replaced = StoreText(&r.bytes[kName], kNameCapacity, fields.field[2], true);
  replaced |= StoreText(&r.bytes[kCity], kCityCapacity, fields.field[3], true);
  internet_.clear();
  if (options_.internet && IsUnpublishedPhone(fields.field[5]))
    InternetAddress(fields.flags, &internet_);
  if (!internet_.empty()) {
    replaced |= StoreText(&r.bytes[kPhone], kPhoneCapacity, internet_, false);
    ++internet_phones_;
  } else {
    replaced |= StoreText(&r.bytes[kPhone], kPhoneCapacity, fields.field[5], false);
  }
  if (replaced) LineMessage(state, "control characters in the entry replaced by \"?\"");
  r.SetU16(kBaud, BaudOf(fields.field[6]));
  r.SetU16(kCost,
           static_cast<std::uint16_t>(options_.costs ? options_.costs->CostOf(r.Phone()) : 0));
  WriteRecord(r);
  ++systems_;
  // The count of the zone before is kept at hand: a list gives its systems zone by zone.
  if (!zone_count_ || counted_zone_ != state.zone) {
    zone_count_ = &per_zone_[state.zone];
    counted_zone_ = state.zone;
  }
  ++*zone_count_;
}

}  // namespace tarvelin::nlc
