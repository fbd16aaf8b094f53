#include "tools/nlc/nodelist_compiler.h"

#include <array>
#include <limits>

#include "nodelist/nodelist.h"
#include "platform/ascii.h"

namespace tarvelin::nlc {

namespace {

constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    table[i] = static_cast<std::uint16_t>(crc & 0xFFFF);
  }
  return table;
}
constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();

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

std::string Quoted(std::string_view s) {
  std::string q = "\"";
  q += s;
  q += '"';
  return q;
}

// Name and location: underscores stand for spaces.
std::string Spaced(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '_') c = ' ';
  return out;
}

// The baud field is a number in the text; the record holds a signed 16-bit value. Rates above
// it (33600) are stored as the largest value the field holds rather than wrapped to a negative
// number that the door would show as such.
std::int16_t BaudOf(std::string_view s) {
  long v = 0;
  switch (ParseNumber(s, std::numeric_limits<std::int16_t>::max(), &v)) {
    case NumberResult::kOk:
      return static_cast<std::int16_t>(v);
    case NumberResult::kOutOfRange:
      return std::numeric_limits<std::int16_t>::max();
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

}  // namespace

void NodelistCrc::AddBytes(std::string_view bytes) {
  std::uint16_t crc = crc_;
  for (unsigned char c : bytes)
    crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ c) & 0xFF]);
  crc_ = crc;
}

int StatedCrc(std::string_view first_line) {
  first_line = platform::TrimBlanks(first_line);
  if (first_line.empty() || first_line.front() != ';') return -1;
  const std::size_t colon = first_line.rfind(':');
  if (colon == std::string_view::npos) return -1;
  long v = 0;
  const std::string_view digits = platform::TrimBlanks(first_line.substr(colon + 1));
  if (digits.size() > 5 || ParseNumber(digits, 0xFFFF, &v) != NumberResult::kOk) return -1;
  return static_cast<int>(v);
}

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

void NodelistCompiler::LineError(const FileState& state, std::string_view what) {
  ++lines_skipped_;
  std::string m(state.name);
  m += ':';
  m += std::to_string(state.line_no);
  m += ": ";
  m += what;
  messages_.push_back(std::move(m));
}

void NodelistCompiler::AddFile(std::string_view name, std::string_view text) {
  if (const std::size_t eof = text.find('\x1A'); eof != std::string_view::npos)
    text = text.substr(0, eof);

  FileState state;
  state.name = name;
  state.zone = options_.default_zone;
  state.net = options_.default_zone;

  NodelistCrc crc;
  int stated_crc = -1;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view line = text.substr(pos, end - pos);
    const bool has_line_end = end < text.size();
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n' && (pos == end || text[pos - 1] == '\r')) ++pos;

    ++state.line_no;
    if (state.line_no == 1) {
      stated_crc = StatedCrc(line);
    } else if (stated_crc >= 0) {
      if (has_line_end)
        crc.AddLine(line);
      else
        crc.AddBytes(line);
    }
    AddLine(state, line);
  }

  if (stated_crc >= 0 && stated_crc != crc.value()) {
    messages_.push_back(std::string(name) + ":1: warning: CRC mismatch: the first line gives " +
                        std::to_string(stated_crc) + ", the file has " +
                        std::to_string(crc.value()));
  }
}

void NodelistCompiler::AddLine(FileState& state, std::string_view line) {
  line = platform::TrimBlanks(line);
  if (line.empty() || line.front() == ';') return;

  // Split into fields without copying; only the first seven are looked at.
  std::array<std::string_view, kMinFields> fields;
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    if (count < kMinFields)
      fields[count] =
          line.substr(start, comma == std::string_view::npos ? line.npos : comma - start);
    ++count;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }

  const std::string_view keyword = platform::TrimBlanks(fields[0]);
  if (platform::EqualIgnoringCase(keyword, "Point")) {
    ++points_skipped_;
    return;
  }
  if (platform::EqualIgnoringCase(keyword, "Boss")) {
    // Boss,zone:net/node starts a section of points under that node.
    const std::string_view address =
        count > 1 ? platform::TrimBlanks(fields[1]) : std::string_view();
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
    return;
  }

  const Keyword* kw = nullptr;
  for (const Keyword& k : kKeywords)
    if (platform::EqualIgnoringCase(keyword, k.word)) kw = &k;
  if (!kw) {
    LineError(state, "unknown keyword " + Quoted(keyword));
    return;
  }
  const EntryKind kind = kw->kind;
  const bool starts_section =
      kind == EntryKind::kZone || kind == EntryKind::kRegion || kind == EntryKind::kHost;
  if (state.in_boss_section) {
    if (!starts_section) {
      ++points_skipped_;
      return;
    }
    state.in_boss_section = false;
  }

  if (count < kMinFields) {
    LineError(state, std::to_string(count) + " fields; a system line has at least " +
                         std::to_string(kMinFields));
    return;
  }
  long number = 0;
  switch (ParseNumber(fields[1], kMaxNumber, &number)) {
    case NumberResult::kOk:
      break;
    case NumberResult::kNotNumber:
      LineError(state, "number " + Quoted(platform::TrimBlanks(fields[1])) + " is not a number");
      return;
    case NumberResult::kOutOfRange:
      LineError(state, "number " + std::string(platform::TrimBlanks(fields[1])) +
                           " is out of range (0 to 32767)");
      return;
  }

  int node = static_cast<int>(number);
  switch (kind) {
    case EntryKind::kZone:
      state.zone = node;
      state.net = node;
      node = 0;
      break;
    case EntryKind::kRegion:
    case EntryKind::kHost:
      if (state.zone == 0) break;
      state.net = node;
      node = 0;
      break;
    default:
      break;
  }
  if (state.zone == 0) {
    LineError(state, "no Zone line before this system (give the zone with --zone)");
    return;
  }
  if (kind == EntryKind::kDown && options_.drop_down) {
    ++down_dropped_;
    return;
  }

  nodelist::NodelistEntry e;
  e.kind = static_cast<std::uint8_t>(kind);
  e.zone = static_cast<std::int16_t>(state.zone);
  e.net = static_cast<std::int16_t>(state.net);
  e.node = static_cast<std::int16_t>(node);
  e.name = Spaced(fields[2]);
  e.city = Spaced(fields[3]);
  e.phone = std::string(fields[5]);
  e.baud = BaudOf(fields[6]);
  e.cost = options_.costs ? options_.costs->CostOf(e.phone) : 0;
  nodelist::AppendNodelistRecord(records_, e);
  ++per_zone_[state.zone];
}

}  // namespace tarvelin::nlc
