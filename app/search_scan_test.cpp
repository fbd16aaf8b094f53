// The scan steps over records block by block; these tests hold it to the record-by-record
// scan: the same dots, hits, key questions and end, in the same order, for every field, with
// matches at the edges of the read blocks and of the texts, letters in either case, and with
// the vector filter and the plain one.
#include "app/search_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nodelist/nodelist.h"
#include "support/end_code.h"
#include "support/temp_dir.h"

namespace tarvelin::app {
namespace {

using nodelist::NodelistRecord;
namespace layout = nodelist::nodelist_layout;

// A visitor that writes down what the caller would see and answers from a script. Records are
// named by their zone, which the test sets to the record's index (no field searches the zone).
// Keys exist only where a caller can type them without a race: before the scan, and while the
// visitor is handling a record (as a caller types during a question).
class RecordingVisitor final : public ScanVisitor {
 public:
  struct Script {
    int keys_before_scan = 0;
    // For the n-th call of AfterRecord: keys typed meanwhile, and its answer.
    std::vector<int> keys_typed;
    std::vector<ScanStep> steps;
  };
  explicit RecordingVisitor(Script script)
      : script_(std::move(script)), waiting_(script_.keys_before_scan) {}

  void ProgressDots(std::uint64_t count) override { log.append(count, '.'); }
  bool TakeStruckKeys() override {
    if (waiting_ == 0) return false;
    --waiting_;
    log += 'K';
    return true;
  }
  ScanStep AfterRecord(const NodelistRecord& record, bool matched, bool& key_flag) override {
    log += (matched ? " hit " : " key ") + std::to_string(record.Zone());
    // As the dialogue does: a page of 19 asks first and leaves a key's question owed.
    if (matched && ++page_ == 19) {
      page_ = 0;
      log += " page";
    } else if (key_flag) {
      key_flag = false;
      log += " more";
    }
    const std::size_t n = calls_++;
    if (n < script_.keys_typed.size()) waiting_ += script_.keys_typed[n];
    return n < script_.steps.size() ? script_.steps[n] : ScanStep::kGoOn;
  }

  std::string log;

 private:
  Script script_;
  int waiting_;
  int page_ = 0;
  std::size_t calls_ = 0;
};

// The field's text as the rules of the search define it, formed independently of the product.
bool Holds(char field, const NodelistRecord& r, const std::string& search) {
  if (search.empty()) return false;
  auto upper = [](std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  };
  std::string text;
  switch (field) {
    case 'A':
      text = upper(r.Name());
      break;
    case 'C':
      text = upper(r.City());
      break;
    case 'P':
      text = r.Phone();
      break;
    case 'B':
      text = std::to_string(r.Baud());
      break;
    case 'N':
      // With a colon the search text is looked for in the full address.
      text = std::to_string(r.Net()) + "/" + std::to_string(r.Node());
      if (search.find(':') != std::string::npos) text = std::to_string(r.Zone()) + ":" + text;
      break;
    default:
      return false;
  }
  return text.find(search) != std::string::npos;
}

// The scan as the search dialogue describes it, one record at a time, keys asked before every
// record. With a short tail the read after the last whole record ends the program (code 100).
ScanEnd ReferenceScan(const std::vector<NodelistRecord>& records, bool short_tail, char field,
                      const std::string& search, ScanVisitor& visitor) {
  bool matched_any = false, key_flag = false, end_after_read = false;
  int progress = 0;
  for (std::size_t i = 0; i <= records.size(); ++i) {
    if (i == records.size() && !short_tail) break;
    if (!matched_any && ++progress == 100) {
      visitor.ProgressDots(1);
      progress = 0;
    }
    if (visitor.TakeStruckKeys()) key_flag = true;
    if (i == records.size()) throw platform::ProgramEnd(100);
    if (end_after_read) return ScanEnd::kStopped;
    const bool matched = Holds(field, records[i], search);
    matched_any = matched_any || matched;
    if (matched || key_flag) {
      const ScanStep step = visitor.AfterRecord(records[i], matched, key_flag);
      if (step == ScanStep::kEnd) return ScanEnd::kStopped;
      end_after_read = step == ScanStep::kEndAfterNextRead;
    }
  }
  return ScanEnd::kEndOfFile;
}

// A nodelist of random systems over three read blocks (reads of 128 KiB: records 1,047 and
// 2,096 are the last whole ones of the first two blocks, 1,048 and 2,097 are cut by them):
// texts of every length up to their capacity with bytes past the length that are not part of
// them, letters of both cases, digits, punctuation and bytes from 128 up, and some length
// bytes beyond the capacity. Nets come in runs, as in a compiled nodelist.
std::vector<NodelistRecord> RandomNodelist(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  const std::string alphabet = "abcxyzABCXYZ0123456789 -/.,:\x80\xe9\xff";
  auto random_text = [&](std::size_t capacity) {
    std::string s(rng() % (capacity + 1), ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  std::vector<NodelistRecord> out;
  std::int16_t net = 1;
  for (std::size_t i = 0; i < count; ++i) {
    if (rng() % 40 == 0) net = static_cast<std::int16_t>(rng() % 3000 - 100);
    nodelist::NodelistEntry e;
    e.zone = static_cast<std::int16_t>(i);
    e.net = net;
    e.node = static_cast<std::int16_t>(rng() % 700 - 20);
    e.name = random_text(layout::kNameCapacity);
    e.city = random_text(layout::kCityCapacity);
    e.phone = random_text(layout::kPhoneCapacity);
    e.baud = static_cast<std::uint16_t>(
        std::vector<int>{300, 1200, 2400, 9600, 14400, 33600, 65529}[rng() % 7]);
    NodelistRecord r = nodelist::MakeNodelistRecord(e);
    // Bytes past each text's length, which no search may see.
    for (auto [at, capacity] : {std::pair{layout::kName, layout::kNameCapacity},
                                {layout::kCity, layout::kCityCapacity},
                                {layout::kPhone, layout::kPhoneCapacity}}) {
      for (std::size_t k = at + 1 + r.bytes[at]; k < at + 1 + capacity; ++k)
        r.bytes[k] = static_cast<std::uint8_t>(alphabet[rng() % alphabet.size()]);
    }
    // Lengths beyond the capacity.
    if (rng() % 50 == 0) r.bytes[layout::kName] = 200;
    if (rng() % 50 == 0) r.bytes[layout::kCity] = 41;
    if (rng() % 50 == 0) r.bytes[layout::kPhone] = 255;
    out.push_back(r);
  }
  return out;
}

// Puts the text into the record's stored field at the given position (0 the start, -1 the end
// of the text as long as the field holds).
void Plant(NodelistRecord& r, std::size_t at, std::size_t capacity, const std::string& text,
           bool at_end) {
  std::string s(r.TextAt(at, capacity));
  if (s.size() + text.size() > capacity) s.resize(capacity - text.size());
  s = at_end ? s + text : text + s;
  r.SetTextAt(at, capacity, s);
}

struct Case {
  const char* name;
  char field;
  std::string search;
  // Records that get a planted match (for Name, City and Phone; Node and Baud match as the
  // random numbers fall and as planted below).
  std::vector<std::size_t> planted;
  // Records that get a near miss: the search text with one character changed, in turn each
  // of its characters (for Name, City and Phone).
  std::vector<std::size_t> near_misses;
  RecordingVisitor::Script script;
  bool short_tail = false;
};

std::vector<Case> Cases() {
  // The edges of the read blocks (see RandomNodelist), of the dots (every 100 records) and of
  // the filter's groups of 8 records.
  const std::vector<std::size_t> edges = {0, 7, 8, 99, 100, 1047, 1048, 2096, 2097, 2999};
  // Near misses everywhere, a few matches late.
  std::vector<std::size_t> many;
  for (std::size_t i = 3; i < 3000; i += 37) many.push_back(i);
  using S = ScanStep;
  return {
      {"name, folded, at block and dot edges", 'A', "TEXAS", edges, {}, {}},
      {"name, near misses then matches", 'A', "TEXAS", {2500, 2990}, many, {}},
      {"name, rare letters inside", 'A', "AQJ-Z", {1200}, many, {}},
      {"name, the whole capacity", 'A', "ABCDEFGHIJKLMNOPQRST", {1500}, {}, {}},
      {"name, longer than the capacity", 'A', "ABCDEFGHIJKLMNOPQRSTU", {}, {}, {}},
      {"name, one character", 'A', "\xe9", {}, {}, {}},
      {"name, no match at all", 'A', "QQ", {}, {}, {}},
      {"city, folded", 'C', "SPRINGFIELD", {5, 1047, 1048, 2100}, {}, {}},
      {"city, near misses", 'C', "ZEBRA COUNTY", {2998}, many, {}},
      {"city, 33 start positions and more", 'C', "ZZ", {700, 2048}, {}, {}},
      {"phone, as stored", 'P', "555-12", {1, 1048, 2097}, {}, {}},
      {"phone, near misses", 'P', "1-800-QX", {2999}, many, {}},
      {"phone, letters as stored", 'P', "x", {}, {}, {}},
      {"baud", 'B', "96", {}, {}, {}},
      {"baud, above 32767", 'B', "336", {}, {}, {}},
      {"baud, no minus sign", 'B', "-7", {}, {}, {}},
      {"baud, no value holds it", 'B', "57", {}, {}, {}},
      {"node, one number", 'N', "24", {}, {}, {}},
      {"node, a minus sign", 'N', "-1", {}, {}, {}},
      {"node, net/node", 'N', "1/5", {}, {}, {}},
      {"node, net/ alone", 'N', "27/", {}, {}, {}},
      {"node, /node alone", 'N', "/60", {}, {}, {}},
      {"node, a slash alone", 'N', "/", {}, {}, {}},
      {"node, two slashes", 'N', "1/2/3", {}, {}, {}},
      {"node, empty search", 'N', "", {}, {}, {}},
      {"node, zone:net/node", 'N', "1:1/1", {}, {}, {}},
      {"node, zone:net/", 'N', "1:1/", {}, {}, {}},
      {"node, zone: alone", 'N', "99:", {}, {}, {}},
      {"node, zone:net", 'N', "7:2", {}, {}, {}},
      {"node, :net/node", 'N', ":1/5", {}, {}, {}},
      {"node, a colon alone", 'N', ":", {}, {}, {}},
      {"node, two colons", 'N', "1:1:1", {}, {}, {}},
      {"node, a colon after the slash", 'N', "1/5:1", {}, {}, {}},
      {"keys typed ahead and during questions",
       'A',
       "TEXAS",
       edges,
       {},
       {.keys_before_scan = 2, .keys_typed = {1, 0, 2, 0, 1}, .steps = {}}},
      {"more answered N",
       'C',
       "SPRINGFIELD",
       {5, 1023, 1024, 2100},
       {},
       {.keys_before_scan = 0, .keys_typed = {}, .steps = {S::kGoOn, S::kEnd}}},
      {"continue answered N, keys owed",
       'A',
       "TEXAS",
       edges,
       {},
       {.keys_before_scan = 1,
        .keys_typed = {0, 1, 1},
        .steps = {S::kGoOn, S::kGoOn, S::kEndAfterNextRead}}},
      {"continue N on the last record",
       'A',
       "TEXAS",
       {2999},
       {},
       {.keys_before_scan = 0, .keys_typed = {}, .steps = {S::kEndAfterNextRead}}},
      {"short last record, no match", 'P', "QQ", {}, {}, {}, true},
      {"short last record after matches",
       'A',
       "TEXAS",
       {7, 2100},
       {},
       {.keys_before_scan = 0, .keys_typed = {0, 1}, .steps = {}},
       true},
  };
}

TEST(ScanNodelistTest, BlockByBlockAsRecordByRecord) {
  constexpr std::size_t kCount = 3000;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<NodelistRecord> records = RandomNodelist(kCount, 7);
    std::mt19937 rng(11);
    auto plant = [&](std::size_t i, std::string text) {
      // Upper, lower or mixed case for the folded fields, the text's start or its end.
      if (c.field != 'P' && rng() % 2)
        for (char& ch : text)
          if (ch >= 'A' && ch <= 'Z' && rng() % 2) ch = static_cast<char>(ch - 'A' + 'a');
      const bool at_end = rng() % 2;
      if (c.field == 'A') Plant(records[i], layout::kName, layout::kNameCapacity, text, at_end);
      if (c.field == 'C') Plant(records[i], layout::kCity, layout::kCityCapacity, text, at_end);
      if (c.field == 'P') Plant(records[i], layout::kPhone, layout::kPhoneCapacity, text, at_end);
    };
    for (std::size_t n = 0; n < c.near_misses.size(); ++n) {
      std::string text = c.search;
      char& changed = text[n % text.size()];
      changed = changed == '#' ? '+' : '#';
      plant(c.near_misses[n], text);
    }
    for (std::size_t i : c.planted) plant(i, c.search);
    std::string bytes;
    for (const auto& r : records) bytes.append(reinterpret_cast<const char*>(r.bytes.data()), 125);
    if (c.short_tail) bytes += std::string(60, 'x');
    testing::TempDir dir;
    dir.Write("QNL_DAT.BBS", bytes);

    RecordingVisitor reference(c.script);
    ScanEnd reference_end{};
    const int reference_code = testing::EndCodeOf([&] {
      reference_end = ReferenceScan(records, c.short_tail, c.field, c.search, reference);
    });
    // The cases are built so they show something: matches, or dots throughout.
    EXPECT_TRUE(reference.log.find("hit") != std::string::npos ||
                reference.log.find(std::string(29, '.')) != std::string::npos)
        << reference.log;

    for (TextFilter filter : {TextFilter::kBest, TextFilter::kPlain}) {
      nodelist::NodelistFile file(*platform::RecordFile::Open(dir.Join("QNL_DAT.BBS")));
      RecordingVisitor visitor(c.script);
      ScanEnd end{};
      const int code = testing::EndCodeOf([&] {
        end = ScanNodelist(file, *SearchFieldForKey(c.field), c.search, visitor, filter);
      });
      EXPECT_EQ(visitor.log, reference.log) << (filter == TextFilter::kBest ? "best" : "plain");
      EXPECT_EQ(code, reference_code);
      if (code == -1) {
        EXPECT_EQ(end, reference_end);
      }
    }
  }
}

TEST(ScanNodelistTest, EmptyFileEndsAtOnce) {
  testing::TempDir dir;
  dir.Write("QNL_DAT.BBS", "");
  nodelist::NodelistFile file(*platform::RecordFile::Open(dir.Join("QNL_DAT.BBS")));
  RecordingVisitor visitor({.keys_before_scan = 1, .keys_typed = {}, .steps = {}});
  EXPECT_EQ(ScanNodelist(file, *SearchFieldForKey('A'), "A", visitor), ScanEnd::kEndOfFile);
  EXPECT_EQ(visitor.log, "");  // no record, so no key test either
}

}  // namespace
}  // namespace tarvelin::app
