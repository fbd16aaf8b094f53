// The nodelist compiler: FidoNet text nodelists in, QNL_DAT.BBS records out.
//
// Input is the distribution nodelist as published (NODELIST.nnn, daily and weekly segments,
// othernet lists, point lists): comment lines start with ";", data lines are comma-separated
// fields
//     keyword, number, name, location, sysop, phone, baud[, flags...]
// with underscores standing for spaces. The keyword is Zone, Region, Host, Hub, Pvt, Hold, Down,
// empty for a plain node, or Boss or Point in point lists (any case).
//
// Each listed system becomes one 125-byte record (nodelist/nodelist.h). The first byte, which
// the door does not interpret, keeps the kind of the entry:
//     0 plain node   1 Zone   2 Region   3 Host   4 Hub   5 Pvt   6 Hold   7 Down
// The address is the zone of the last Zone line, the net of the last Region or Host line (a
// Zone line itself is zone:zone/0, as FidoNet addresses its zone coordinator) and the node
// number of the line (0 on Zone, Region and Host lines). Points are not listed: Point lines are
// skipped, and so is every line of a Boss section (from a Boss line to the next Boss, Zone,
// Region or Host line, or the end of the file).
//
// Control characters (below 32, and DEL) in the name, location and phone are replaced by "?",
// with a note for the line: the door would send them to every caller whose search lists the
// entry. Bytes from 128 up are CP437 text and kept.
//
// This part does no I/O: lines in, records and messages out, a list at a time, in bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodelist/nodelist.h"
#include "tools/nlc/nodelist_text.h"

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
  // A phone that gives no number ("-Unpublished-", zeros) is replaced by the system's internet
  // address from its flags (internet_address.h).
  bool internet = false;
  // Whether the lines that cannot be used, and the notes on lines, are reported one by one
  // (they are counted either way). A CRC mismatch is always reported.
  bool line_messages = true;
};

// Where the records go, in pieces of whole records.
class RecordOutput {
 public:
  virtual ~RecordOutput() = default;
  virtual void Write(std::string_view records) = 0;
};

class StringRecordOutput : public RecordOutput {
 public:
  void Write(std::string_view records) override { bytes.append(records); }
  std::string bytes;
};

// What compiling one list found out about its check value.
enum class CrcResult { kNone, kOk, kMismatch };

// Compiles any number of nodelists, one after the other, into one QNL_DAT.BBS.
class NodelistCompiler {
 public:
  using MessageSink = std::function<void(std::string_view)>;

  // Records go to output and messages to messages; without them both are kept here (records(),
  // messages()), for small inputs and tests.
  explicit NodelistCompiler(CompileOptions options, RecordOutput* output = nullptr,
                            MessageSink messages = nullptr);

  // One whole list, read to its end. name is used in messages ("name:line: ..."). Zone and net
  // start afresh in every list. false when the lines could not be read to their end
  // (lines.error() says why); the records of its lines read so far are written.
  bool CompileList(std::string_view name, LineSource& lines, CrcResult* crc = nullptr);
  // A message of the caller's own (an unreadable file, a broken archive), kept in order.
  void AddMessage(std::string message);
  // Hands the records still buffered to the output.
  void Flush();

  // The records written so far when no output was given, 125 bytes each, in input order.
  const std::string& records() const { return own_output_.bytes; }
  std::size_t systems() const { return systems_; }
  // Systems written per zone, in zone order.
  const std::map<int, std::size_t>& systems_per_zone() const { return per_zone_; }
  // Every message when no sink was given: lines that could not be used, CRC mismatches.
  const std::vector<std::string>& messages() const { return messages_; }
  std::size_t lines_skipped() const { return lines_skipped_; }
  std::size_t point_lines() const { return point_lines_; }
  std::size_t boss_systems() const { return boss_systems_; }
  std::size_t down_dropped() const { return down_dropped_; }
  std::size_t internet_phones() const { return internet_phones_; }

 private:
  struct FileState;
  struct Fields;
  void AddLine(FileState& state, std::string_view line);
  // The kind of entry a data line gives, or nullopt for a line that is not listed (Point, Boss
  // and the systems under it, an unknown keyword).
  std::optional<EntryKind> KindOfLine(FileState& state, const Fields& fields);
  // Checks the entry's fields and moves the zone and net on; *node is the node number its
  // record gets. false for a line that is not listed.
  bool PlaceEntry(FileState& state, EntryKind kind, const Fields& fields, int* node);
  void FillRecord(const FileState& state, EntryKind kind, int node, const Fields& fields);
  void LineMessage(const FileState& state, std::string_view what);
  void LineError(const FileState& state, std::string_view what);
  void WriteRecord(const nodelist::NodelistRecord& record);

  CompileOptions options_;
  StringRecordOutput own_output_;
  RecordOutput* output_;
  MessageSink sink_;
  std::string pending_;  // room for a block of records, the first pending_size_ bytes used
  std::size_t pending_size_ = 0;
  std::size_t systems_ = 0;
  std::map<int, std::size_t> per_zone_;
  int counted_zone_ = 0;               // the zone whose count zone_count_ points to
  std::size_t* zone_count_ = nullptr;  // in per_zone_, whose elements stay where they are
  std::string internet_;               // the internet address of the line being compiled
  std::vector<std::string> messages_;
  std::size_t lines_skipped_ = 0, point_lines_ = 0, boss_systems_ = 0, down_dropped_ = 0,
              internet_phones_ = 0;
};

}  // namespace tarvelin::nlc
