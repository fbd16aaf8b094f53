#include "tools/nlc/nodelist_text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/ascii.h"

namespace tarvelin::nlc {

namespace {

// Tables for taking sixteen bytes per step: kCrcTables[k][x] is the CRC that byte x followed by
// k zero bytes adds, so the sixteen bytes of a step are looked up independently.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 16>;
constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    t[0][i] = static_cast<std::uint16_t>(crc & 0xFFFF);
  }
  for (std::size_t k = 1; k < 16; ++k)
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint16_t prev = t[k - 1][i];
      t[k][i] = static_cast<std::uint16_t>((prev << 8) ^ t[0][prev >> 8]);
    }
  return t;
}
constexpr CrcTables kCrcTables = MakeCrcTables();

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int SmallNumber(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

void NodelistCrc::AddBytes(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::uint16_t crc = crc_;
  const auto& t = kCrcTables;
  while (n >= 16) {
    crc = static_cast<std::uint16_t>(
        t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^ t[12][p[3]] ^
        t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
        t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
    p += 16;
    n -= 16;
  }
  if (n >= 8) {
    crc = static_cast<std::uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^
                                     t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
                                     t[1][p[6]] ^ t[0][p[7]]);
    p += 8;
    n -= 8;
  }
  for (; n > 0; --n, ++p) crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][(crc >> 8) ^ *p]);
  crc_ = crc;
}

int StatedCrc(std::string_view first_line) {
  first_line = platform::TrimBlanks(first_line);
  if (first_line.empty() || first_line.front() != ';') return -1;
  const std::size_t colon = first_line.rfind(':');
  if (colon == std::string_view::npos) return -1;
  const std::string_view digits = platform::TrimBlanks(first_line.substr(colon + 1));
  if (digits.size() > 5 || !AllDigits(digits)) return -1;
  const int v = SmallNumber(digits);
  return v <= 0xFFFF ? v : -1;
}

std::optional<ListDate> ListDateOf(std::string_view first_line) {
  static constexpr std::string_view kDayNumber = "day number";
  std::size_t at = std::string_view::npos;
  for (std::size_t i = 0; i + kDayNumber.size() <= first_line.size(); ++i)
    if (platform::EqualIgnoringCase(first_line.substr(i, kDayNumber.size()), kDayNumber)) {
      at = i;
      break;
    }
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t d = at + kDayNumber.size();
  while (d < first_line.size() && first_line[d] == ' ') ++d;
  std::size_t e = d;
  while (e < first_line.size() && first_line[e] >= '0' && first_line[e] <= '9') ++e;
  if (e == d || e - d > 3) return std::nullopt;
  ListDate date;
  date.day = SmallNumber(first_line.substr(d, e - d));
  // The year: the first run of exactly four digits before the day number.
  for (std::size_t i = 0; i < at;) {
    std::size_t j = i;
    while (j < at && first_line[j] >= '0' && first_line[j] <= '9') ++j;
    if (j - i == 4) {
      date.year = SmallNumber(first_line.substr(i, 4));
      break;
    }
    i = j > i ? j : i + 1;
  }
  return date;
}

std::ptrdiff_t StringSource::Read(char* buf, std::size_t size) {
  const std::size_t n = std::min(size, text_.size());
  std::memcpy(buf, text_.data(), n);
  text_.remove_prefix(n);
  return static_cast<std::ptrdiff_t>(n);
}

namespace {
constexpr std::size_t kBufferSize = 256 * 1024;

// The first CR or LF of the n bytes at p (a line ends at either), or nullptr.
const char* LineEnd(const char* p, std::size_t n) {
  const void* lf = std::memchr(p, '\n', n);
  const void* cr = std::memchr(p, '\r', lf ? static_cast<const char*>(lf) - p : n);
  return static_cast<const char*>(cr ? cr : lf);
}
}  // namespace

LineReader::LineReader(ByteSource& in, std::uint64_t max_bytes)
    : in_(in), max_bytes_(max_bytes), buf_(kBufferSize) {}

bool LineReader::Fill() {
  CountRun();  // before the bytes it points to are moved or overwritten
  if (at_end_ || !error_.empty()) return false;
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (true) {
    const std::ptrdiff_t n = in_.Read(buf_.data() + end_, buf_.size() - end_);
    if (n < 0) {
      error_ = in_.error();
      if (error_.empty()) error_ = "cannot read";
      return false;
    }
    if (n == 0) {
      at_end_ = true;
      return false;
    }
    const char* start = buf_.data() + end_;
    std::size_t got = static_cast<std::size_t>(n);
    if (const void* eof = std::memchr(start, '\x1A', got)) {
      got = static_cast<std::size_t>(static_cast<const char*>(eof) - start);
      at_end_ = true;
    }
    total_ += got;
    if (total_ > max_bytes_) {
      error_ = "larger than " + std::to_string(max_bytes_ >> 20) +
               " MiB, the bound for one text (see --max-size)";
      return false;
    }
    end_ += got;
    if (got > 0 || at_end_) return got > 0;
  }
}

bool LineReader::SkipRestOfLine() {
  while (true) {
    const char* p = buf_.data() + begin_;
    const std::size_t n = end_ - begin_;
    const char* stop = LineEnd(p, n);
    if (stop) {
      Count(std::string_view(p, static_cast<std::size_t>(stop - p)));
      begin_ += static_cast<std::size_t>(stop - p);
      return true;
    }
    Count(std::string_view(p, n));
    begin_ = end_;
    if (!Fill()) return error_.empty();
  }
}

bool LineReader::Next(Line* line) {
  if (!error_.empty()) return false;
  if (skip_lf_) {
    if (begin_ == end_) Fill();
    if (begin_ < end_ && buf_[begin_] == '\n') ++begin_;
    skip_lf_ = false;
    if (!error_.empty()) return false;
  }
  while (true) {
    const char* p = buf_.data() + begin_;
    const std::size_t n = end_ - begin_;
    const char* stop = LineEnd(p, n);
    if (!stop && n <= kMaxLineLength && Fill()) continue;
    if (!error_.empty()) return false;
    ++line_no_;
    line->cut = false;
    if (!stop && n > kMaxLineLength) {
      // Too long to keep: its beginning is handed on, the rest only counted.
      long_line_.assign(p, kMaxLineLength);
      if (line_no_ == 1) stated_crc_ = -1;
      Count(std::string_view(p, n));
      begin_ = end_;
      if (!Fill() && !error_.empty()) return false;
      if (!SkipRestOfLine()) return false;
      line->text = long_line_;
      line->cut = true;
      p = buf_.data() + begin_;
      stop = begin_ < end_ ? p : nullptr;
    } else if (!stop) {
      // The last line, without a line end.
      if (n == 0) {
        --line_no_;
        return false;
      }
      line->text = std::string_view(p, n);
      if (line_no_ == 1) stated_crc_ = StatedCrc(line->text);
      Count(line->text);
      begin_ = end_;
      return true;
    } else {
      const std::size_t len = static_cast<std::size_t>(stop - p);
      line->text = std::string_view(p, std::min(len, kMaxLineLength));
      line->cut = len > kMaxLineLength;
      if (line_no_ == 1) stated_crc_ = line->cut ? -1 : StatedCrc(line->text);
      if (stop[0] == '\r' && stop + 1 < buf_.data() + end_ && stop[1] == '\n') {
        // Stored as counted: the line and its CR LF in one go.
        Count(std::string_view(p, len + 2));
        begin_ = begin_ + len + 2;
        return true;
      }
      Count(std::string_view(p, len));
    }
    if (stop) {
      Count("\r\n");
      begin_ = static_cast<std::size_t>(stop - buf_.data()) + 1;
      if (*stop == '\r') {
        if (begin_ < end_) {
          if (buf_[begin_] == '\n') ++begin_;
        } else {
          skip_lf_ = true;
        }
      }
    }
    return true;
  }
}

std::vector<std::string> FirstLines(ByteSource& in, std::size_t count) {
  LineReader reader(in);
  std::vector<std::string> lines;
  Line line;
  while (lines.size() < count && reader.Next(&line)) lines.emplace_back(line.text);
  return lines;
}

}  // namespace tarvelin::nlc
