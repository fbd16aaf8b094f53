// Nodelist texts read as a stream of lines, in bounded memory whatever their size.
//
// A nodelist (and a nodediff) is a text of lines ending in CR LF, LF or a lone CR; a Ctrl-Z
// ends the data. The first line of a distribution list is a comment that ends in ":" and the
// decimal check value of the rest of the file:
//     ;A FidoNet Nodelist for Friday, January 2, 1998 -- Day number 002 : 12345
// Lines are handed on one at a time; a line longer than kMaxLineLength is handed on cut and
// marked so, and a text longer than its bound ends the reading with an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin::nlc {

// A line of a nodelist is at most this long; real lists stay under 200 characters.
inline constexpr std::size_t kMaxLineLength = 4096;
// The default bound on one text (a file, an archive member, the result of applying diffs).
inline constexpr std::uint64_t kDefaultMaxTextBytes = std::uint64_t{256} << 20;

// The check value of the first line of a nodelist: CRC-16 with the polynomial 1021h, start value
// 0, bits taken most significant first (the XMODEM CRC), over every byte from the first
// character of the second line to the end of the data (Ctrl-Z excluded). Lines are counted as
// ending in CR LF whatever the stored copy uses, so an LF-only copy checks as the original did.
class NodelistCrc {
 public:
  void AddBytes(std::string_view bytes);
  // One line of the file without its line end, and the CR LF it ends with.
  void AddLine(std::string_view line) {
    AddBytes(line);
    AddBytes("\r\n");
  }
  std::uint16_t value() const { return crc_; }

 private:
  std::uint16_t crc_ = 0;
};

// The CRC that the first line gives (the digits after its last ":"), or -1 when it gives none.
int StatedCrc(std::string_view first_line);

// The date of a list from its first line: the day number ("Day number 002") and the year (the
// first four-digit number before it, 0 when there is none). Later dates compare greater.
struct ListDate {
  int year = 0;
  int day = 0;
  auto operator<=>(const ListDate&) const = default;
};
std::optional<ListDate> ListDateOf(std::string_view first_line);

// Where bytes come from: a file, an archive member, a text in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes into buf: the count, 0 at the end, -1 on failure (error() says why).
  virtual std::ptrdiff_t Read(char* buf, std::size_t size) = 0;
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// A text in memory; the text must outlive the source.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view text) : text_(text) {}
  std::ptrdiff_t Read(char* buf, std::size_t size) override;

 private:
  std::string_view text_;
};

struct Line {
  std::string_view text;  // without its line end; valid until the next call of Next
  bool cut = false;       // the line was longer than kMaxLineLength: text is its beginning
};

// A text read line by line. After Next has returned false, error() is empty at the end of the
// data and says what went wrong otherwise; stated_crc() and body_crc() then give the check
// value of the first line (-1: none) and the CRC of the lines after it.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual bool Next(Line* line) = 0;
  virtual const std::string& error() const = 0;
  virtual int stated_crc() const = 0;
  virtual std::uint16_t body_crc() const = 0;
};

// The lines of a byte source. max_bytes bounds the text (up to its Ctrl-Z): past it, Next fails
// with an error naming the bound.
class LineReader : public LineSource {
 public:
  explicit LineReader(ByteSource& in, std::uint64_t max_bytes = kDefaultMaxTextBytes);

  bool Next(Line* line) override;
  const std::string& error() const override { return error_; }
  int stated_crc() const override { return stated_crc_; }
  std::uint16_t body_crc() const override {
    NodelistCrc crc = crc_;
    crc.AddBytes(std::string_view(run_, run_size_));
    return crc.value();
  }

 private:
  bool Fill();  // more bytes after end_; false at the end of the data or on failure
  // The bytes of the check value. Lines that follow each other in the buffer are gathered into
  // one run, taken into the CRC when a piece comes from elsewhere or the buffer is refilled.
  void Count(std::string_view bytes) {
    if (stated_crc_ < 0 || line_no_ <= 1) return;
    if (bytes.data() == run_ + run_size_) {
      run_size_ += bytes.size();
      return;
    }
    CountRun();
    run_ = bytes.data();
    run_size_ = bytes.size();
  }
  void CountRun() {
    crc_.AddBytes(std::string_view(run_, run_size_));
    run_size_ = 0;
  }
  // The rest of a line too long to keep: counted and dropped up to its line end.
  bool SkipRestOfLine();

  ByteSource& in_;
  std::uint64_t max_bytes_, total_ = 0;
  std::vector<char> buf_;
  std::size_t begin_ = 0, end_ = 0;
  bool at_end_ = false;   // the source is used up, or a Ctrl-Z was read
  bool skip_lf_ = false;  // the last line ended in CR: an LF next belongs to that line end
  std::size_t line_no_ = 0;
  std::string long_line_;
  std::string error_;
  int stated_crc_ = -1;
  NodelistCrc crc_;
  const char* run_ = nullptr;  // bytes counted but not yet taken into crc_
  std::size_t run_size_ = 0;
};

// The first lines of a text, for telling what it is without reading it whole.
std::vector<std::string> FirstLines(ByteSource& in, std::size_t count);

}  // namespace tarvelin::nlc
