#include "nodelist/nodelist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/program_end.h"
#include "support/console_expect.h"
#include "support/end_code.h"
#include "support/kit_fixture.h"
#include "support/temp_dir.h"

namespace tarvelin::nodelist {
namespace {

NodelistEntry Entry(std::int16_t net, std::int16_t node, std::string name = "A BBS") {
  NodelistEntry e;
  e.zone = 1;
  e.net = net;
  e.node = node;
  e.name = std::move(name);
  e.city = "Somewhere";
  e.phone = "1-555-0100";
  e.baud = 9600;
  return e;
}

TEST(NodelistRecordTest, FieldsAtTheirOffsets) {
  NodelistEntry e = Entry(-1, 0, std::string(25, 'n'));
  e.kind = 3;
  e.zone = 2;
  e.city = std::string(45, 'c');
  e.phone = std::string(60, '9');
  e.baud = 14400;
  e.cost = -1;
  NodelistRecord r = MakeNodelistRecord(e);
  EXPECT_EQ(r.bytes[0], 3);
  EXPECT_EQ(r.bytes[1], 2);
  EXPECT_EQ(r.bytes[3], 0xFF);
  EXPECT_EQ(r.bytes[4], 0xFF);
  EXPECT_EQ(r.Net(), -1);
  EXPECT_EQ(r.Node(), 0);
  EXPECT_EQ(r.bytes[7], 20);
  EXPECT_EQ(r.Name(), std::string(20, 'n'));
  EXPECT_EQ(r.bytes[28], 40);
  EXPECT_EQ(r.City(), std::string(40, 'c'));
  EXPECT_EQ(r.bytes[69], 51);
  EXPECT_EQ(r.Phone(), std::string(51, '9'));
  EXPECT_EQ(r.bytes[121], 14400 & 0xFF);
  EXPECT_EQ(r.Baud(), 14400);
  EXPECT_EQ(r.Cost(), -1);
}

// Baud is unsigned: the rates above 32767 that today's nodelists list most (33600) and the
// largest the field holds read as themselves, never as negative numbers.
TEST(NodelistRecordTest, BaudAboveThirtyTwoThousandReadsAsItself) {
  for (const int baud : {33600, 57600, 65535}) {
    NodelistEntry e = Entry(1, 1);
    e.baud = static_cast<std::uint16_t>(baud);
    const NodelistRecord r = MakeNodelistRecord(e);
    EXPECT_EQ(r.bytes[121], baud & 0xFF);
    EXPECT_EQ(r.bytes[122], baud >> 8);
    EXPECT_EQ(r.Baud(), baud);
  }
}

struct Scan {
  int records = 0;
  int code = -1;
};

Scan ScanAll(NodelistFile& file) {
  Scan s;
  s.code = testing::EndCodeOf([&] {
    file.Rewind();
    while (!file.AtEnd()) {
      file.ReadNext();
      ++s.records;
    }
  });
  return s;
}

TEST(NodelistFileTest, EmptyFileEndsAtOnce) {
  testing::TempDir dir;
  dir.Write("QNL_DAT.BBS", "");
  NodelistFile file(*platform::RecordFile::Open(dir.Join("QNL_DAT.BBS")));
  Scan s = ScanAll(file);
  EXPECT_EQ(s.records, 0);
  EXPECT_EQ(s.code, -1);
}

TEST(NodelistFileTest, ShortLastRecordEndsWithReadError100AfterTheFullOnes) {
  testing::TempDir dir;
  std::vector<NodelistEntry> entries;
  for (int i = 0; i < 10; ++i) entries.push_back(Entry(100, static_cast<std::int16_t>(i)));
  dir.Write("QNL_DAT.BBS", EncodeNodelist(entries) + std::string(50, 'x'));
  NodelistFile file(*platform::RecordFile::Open(dir.Join("QNL_DAT.BBS")));
  Scan s = ScanAll(file);
  EXPECT_EQ(s.records, 10);
  EXPECT_EQ(s.code, 100);
}

TEST(NodelistFileTest, EveryRewindSeesTheFileAsItIsThen) {
  testing::TempDir dir;
  std::vector<NodelistEntry> entries(3000, Entry(1, 1));
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].node = static_cast<std::int16_t>(i);
  dir.Write("QNL_DAT.BBS", EncodeNodelist(entries));
  NodelistFile file(*platform::RecordFile::Open(dir.Join("QNL_DAT.BBS")));
  // Records come back in order across block boundaries.
  file.Rewind();
  for (int i = 0; i < 3000; ++i) {
    ASSERT_FALSE(file.AtEnd());
    file.ReadNext();
    ASSERT_EQ(file.current().Node(), i);
  }
  EXPECT_TRUE(file.AtEnd());
  entries.resize(5);
  dir.Write("QNL_DAT.BBS", EncodeNodelist(entries));
  EXPECT_EQ(ScanAll(file).records, 5);
}

// Records in place: whole records of the read block (reads of 128 KiB, so a record is cut at
// the end of each block and completed at the start of the next), mixed freely with ReadNext,
// none past the size the file had at the rewind, and I/O error 100 for a record the file cannot
// complete.
TEST(NodelistFileTest, PeekRecordsGivesTheBlocksRecordsInPlace) {
  static_assert(NodelistFile::kBlockSize == 131072);
  testing::TempDir dir;
  std::vector<NodelistEntry> entries(2500, Entry(1, 1));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].node = static_cast<std::int16_t>(i);
    entries[i].cost = static_cast<std::int16_t>(i * 7);
  }
  dir.Write("QNL_DAT.BBS", EncodeNodelist(entries) + "tail");
  NodelistFile file(*platform::RecordFile::Open(dir.Join("QNL_DAT.BBS")), /*map_file=*/false);
  auto node_at = [](std::span<const std::uint8_t> records, std::size_t k) {
    return static_cast<std::int16_t>(records[k * 125 + 5] | (records[k * 125 + 6] << 8));
  };
  auto cost_at = [](std::span<const std::uint8_t> records, std::size_t k) {
    return static_cast<std::int16_t>(records[k * 125 + 123] | (records[k * 125 + 124] << 8));
  };
  file.Rewind();
  std::span<const std::uint8_t> records = file.PeekRecords();
  EXPECT_EQ(records.size(), 1048u * 125);  // 131,072 bytes: 1,048 records and 72 bytes
  EXPECT_EQ(node_at(records, 0), 0);
  file.SkipRecords(1000);
  file.ReadNext();
  EXPECT_EQ(file.current().Node(), 1000);
  records = file.PeekRecords();
  EXPECT_EQ(records.size(), 47u * 125);  // the rest of the block
  EXPECT_EQ(node_at(records, 0), 1001);
  EXPECT_EQ(cost_at(records, 46), 1047 * 7);
  file.SkipRecords(47);
  records = file.PeekRecords();
  EXPECT_EQ(records.size(), 1049u * 125);  // the cut record, completed, then 1,048 more
  EXPECT_EQ(node_at(records, 0), 1048);
  EXPECT_EQ(cost_at(records, 0), 1048 * 7);
  EXPECT_EQ(node_at(records, 1048), 2096);
  file.SkipRecords(1);
  file.ReadNext();
  EXPECT_EQ(file.current().Node(), 1049);
  records = file.PeekRecords();
  EXPECT_EQ(records.size(), 1047u * 125);
  file.SkipRecords(1047);
  records = file.PeekRecords();
  EXPECT_EQ(records.size(), 403u * 125);
  EXPECT_EQ(node_at(records, 0), 2097);
  EXPECT_EQ(cost_at(records, 402), static_cast<std::int16_t>(2499 * 7));
  file.SkipRecords(403);
  EXPECT_FALSE(file.AtEnd());  // the four bytes of the tail
  EXPECT_EQ(testing::EndCodeOf([&] { file.PeekRecords(); }), 100);

  // Record by record, the same records across the cuts.
  file.Rewind();
  for (int i = 0; i < 2500; ++i) {
    file.ReadNext();
    ASSERT_EQ(file.current().Node(), i);
    ASSERT_EQ(file.current().Cost(), static_cast<std::int16_t>(i * 7));
  }

  // The file grows after the rewind: the scan still ends where the file ended then.
  dir.Write("QNL_DAT.BBS", EncodeNodelist({Entry(1, 1), Entry(1, 2)}));
  NodelistFile grown(*platform::RecordFile::Open(dir.Join("QNL_DAT.BBS")), false);
  grown.Rewind();
  dir.Write("QNL_DAT.BBS", EncodeNodelist({Entry(1, 1), Entry(1, 2), Entry(1, 3)}));
  EXPECT_EQ(grown.PeekRecords().size(), 2u * 125);
  grown.SkipRecords(2);
  EXPECT_TRUE(grown.AtEnd());
  EXPECT_TRUE(grown.PeekRecords().empty());
}

}  // namespace
}  // namespace tarvelin::nodelist

namespace tarvelin::nodelist {
namespace {

TEST(NodelistFileTest, ANodelistChangedDuringAScanGivesOldOrNewRecordsOrReadError100) {
  testing::TempDir dir;
  std::vector<NodelistEntry> old_list(5000, Entry(1, 1, "Old"));
  std::vector<NodelistEntry> new_list(100, Entry(2, 2, "New"));
  dir.Write("QNL_DAT.BBS", EncodeNodelist(old_list));
  NodelistFile file(*platform::RecordFile::Open(dir.Join("QNL_DAT.BBS")));

  // Recompiled as the compiler does it (a new file renamed over the old): the open file keeps
  // the old records to the end of the scan, the next open sees the new ones.
  file.Rewind();
  file.ReadNext();
  dir.Write("QNL_DAT.BBS.new", EncodeNodelist(new_list));
  ASSERT_EQ(std::rename(dir.Join("QNL_DAT.BBS.new").c_str(), dir.Join("QNL_DAT.BBS").c_str()), 0);
  int records = 1;
  while (!file.AtEnd()) {
    file.ReadNext();
    ASSERT_EQ(file.current().Name(), "Old");
    ++records;
  }
  EXPECT_EQ(records, 5000);

  // Rewritten in place and cut short meanwhile, read in blocks (a file that is not mapped) or
  // in place from its mapping, in the first search or a later one: the scan ends with read error
  // 100, never a crash (a mapped page the file no longer has would be SIGBUS).
  for (const bool mapped : {true, false}) {
    for (const off_t cut_to : {off_t{0}, off_t{125 * 1500 + 7}}) {
      for (const int searches_before : {0, 1, 2}) {
        SCOPED_TRACE(::testing::Message() << "mapped " << mapped << ", cut to " << cut_to
                                          << ", after " << searches_before << " searches");
        dir.Write("QNL_DAT.BBS", EncodeNodelist(old_list));
        NodelistFile in_place(*platform::RecordFile::Open(dir.Join("QNL_DAT.BBS")), mapped);
        for (int i = 0; i < searches_before; ++i) EXPECT_EQ(ScanAll(in_place).records, 5000);
        const int code = testing::EndCodeOf([&] {
          in_place.Rewind();
          EXPECT_EQ(in_place.mapped(), mapped);
          in_place.ReadNext();
          ASSERT_EQ(::truncate(dir.Join("QNL_DAT.BBS").c_str(), cut_to), 0);
          while (!in_place.AtEnd()) in_place.ReadNext();
        });
        EXPECT_EQ(code, 100);
        // The next search sees the file as it is now.
        const Scan again = ScanAll(in_place);
        EXPECT_EQ(again.records, cut_to / 125);
        EXPECT_EQ(again.code, cut_to % 125 == 0 ? -1 : 100);
      }
    }
  }
}

// Only a file plainly of another kind is named: every keyword needs its comma, and a compiled
// record's kind byte never looks like text.
TEST(NotACompiledNodelistTest, TextAndArchivesByTheirFirstBytes) {
  const struct {
    std::string head;
    const char* starts;  // nullptr: not named
  } cases[] = {
      {";S nothing", "is a text nodelist"},
      {"ZONE,2,", "is a text nodelist"},
      {"Region,", "is a text nodelist"},
      {"pOiNt,1,", "is a text nodelist"},
      {",5,Name", "is a text nodelist"},
      {"Zone 2,", nullptr},
      {"Zonex,1", nullptr},
      {"Zone", nullptr},
      {"", nullptr},
      {std::string("PK\x05\x06", 4), "is a ZIP archive"},
      {"PK\x03", nullptr},
      {"Rar!\x1A\x07\x00", "is a RAR archive"},
      {std::string("\x60\xEA", 2), "is an ARJ archive"},
      {std::string("\x00\x01\x00\x84\x03", 5), nullptr},
      {std::string(reinterpret_cast<const char*>(
                       MakeNodelistRecord({9, 1, 1, 1, ";Name", "", "", 0, 0}).bytes.data()),
                   8),
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const auto what = NotACompiledNodelist(
        std::span(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size()));
    if (c.starts == nullptr) {
      EXPECT_FALSE(what.has_value()) << *what;
    } else {
      ASSERT_TRUE(what.has_value());
      EXPECT_TRUE(what->starts_with(c.starts)) << *what;
    }
  }
}

}  // namespace
}  // namespace tarvelin::nodelist
