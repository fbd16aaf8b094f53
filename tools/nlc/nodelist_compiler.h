// The nodelist compiler: FidoNet text nodelists in, QNL_DAT.BBS records out.
//
// Input is the distribution nodelist as published (NODELIST.nnn, daily and weekly segments,
// othernet lists, point lists): comment lines start with ";", data lines are comma-separated
// fields
//     keyword, number, name, location, sysop, phone, baud[, flags...]
// with underscores standing for spaces. The keyword is Zone, Region, Host, Hub, Pvt, Hold, Down,
// empty for a plain node, or Boss or Point in point lists (any case).
//
// Each listed system becomes one 125-byte record (app/nodelist.h). The first byte, which the
// door does not interpret, keeps the kind of the entry:
//     0 plain node   1 Zone   2 Region   3 Host   4 Hub   5 Pvt   6 Hold   7 Down
// The address is the zone of the last Zone line, the net of the last Region or Host line (a
// Zone line itself is zone:zone/0, as FidoNet addresses its zone coordinator) and the node
// number of the line (0 on Zone, Region and Host lines). Points are not listed: Point lines are
// skipped, and so is every line of a Boss section (from a Boss line to the next Boss, Zone,
// Region or Host line, or the end of the file).
//
// This part does no I/O: texts in, records and messages out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin::nlc {

enum class EntryKind : std::uint8_t {
  kNode = 0,
  kZone = 1,
  kRegion = 2,
  kHost = 3,
  kHub = 4,
  kPvt = 5,
  kHold = 6,
  kDown = 7,
};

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

// Phone prefix to cost, longest prefix first.
class CostTable {
 public:
  // Parses lines "PREFIX COST" (blank lines and lines starting with ";" or "#" ignored); every
  // line that is not of that form is reported in *errors as "name:line: what is wrong".
  static CostTable Parse(std::string_view name, std::string_view text,
                         std::vector<std::string>* errors);
  void Add(std::string prefix, std::int16_t cost) { costs_[std::move(prefix)] = cost; }
  // The cost of the longest prefix that the phone starts with; 0 when none does.
  std::int16_t CostOf(std::string_view phone) const;
  bool empty() const { return costs_.empty(); }

 private:
  std::map<std::string, std::int16_t, std::less<>> costs_;
};

struct CompileOptions {
  bool drop_down = false;
  // Zone for systems before the first Zone line of a file (segments have none); 0 = none given.
  int default_zone = 0;
  const CostTable* costs = nullptr;
};

// Compiles any number of nodelist texts, one after the other, into one QNL_DAT.BBS image.
class NodelistCompiler {
 public:
  explicit NodelistCompiler(CompileOptions options) : options_(options) {}

  // One whole file. name is used in messages ("name:line: ..."). Zone and net start afresh in
  // every file.
  void AddFile(std::string_view name, std::string_view text);
  // A message of the caller's own (an unreadable file, a broken archive), kept in order.
  void AddMessage(std::string message) { messages_.push_back(std::move(message)); }

  // The records written so far, 125 bytes each, in the order of the input.
  const std::string& records() const { return records_; }
  std::size_t systems() const { return records_.size() / 125; }
  // Systems written per zone, in zone order.
  const std::map<int, std::size_t>& systems_per_zone() const { return per_zone_; }
  // Every message: lines that could not be used, CRC mismatches, in the order found.
  const std::vector<std::string>& messages() const { return messages_; }
  std::size_t lines_skipped() const { return lines_skipped_; }
  std::size_t points_skipped() const { return points_skipped_; }
  std::size_t down_dropped() const { return down_dropped_; }

 private:
  struct FileState;
  void AddLine(FileState& state, std::string_view line);
  void LineError(const FileState& state, std::string_view what);

  CompileOptions options_;
  std::string records_;
  std::map<int, std::size_t> per_zone_;
  std::vector<std::string> messages_;
  std::size_t lines_skipped_ = 0, points_skipped_ = 0, down_dropped_ = 0;
};

// The CRC that the first line gives (the digits after its last ":"), or -1 when it gives none.
int StatedCrc(std::string_view first_line);

}  // namespace tarvelin::nlc
