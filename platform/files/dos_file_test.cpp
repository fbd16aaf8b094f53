#include "platform/files/dos_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/program_end.h"
#include "support/end_code.h"
#include "support/temp_dir.h"

namespace tarvelin::platform {
namespace {

TEST(DosNameTest, EveryComponentIsFoundWhateverItsCase) {
  testing::TempDir dir;
  dir.MakeDir("Node1/Drop");
  dir.Write("Node1/Drop/DORINFO1.DEF", "upper");
  dir.Write("Node1/Drop/exitinfo.bbs", "lower");
  EXPECT_EQ(dir.Read(ResolveDosName(dir.path() + "/node1/drop/dorinfo1.def")), "upper");
  EXPECT_EQ(dir.Read(ResolveDosName(dir.path() + "\\NODE1\\DROP\\EXITINFO.BBS")), "lower");
  EXPECT_TRUE(DosEntryExists(dir.path() + "/NODE1\\drop/Dorinfo1.Def"));
  EXPECT_FALSE(DosEntryExists(dir.path() + "/node1/drop/dorinfo2.def"));
  auto size = DosRegularFileSize(dir.path() + "/node1/DROP/EXITINFO.BBS");
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(*size, 5u);
}

TEST(DosNameTest, AnExactMatchWinsAndAnAmbiguousNameStaysAsGiven) {
  testing::TempDir dir;
  dir.Write("help.txt", "lower");
  dir.Write("HELP.TXT", "upper");
  EXPECT_EQ(dir.Read(ResolveDosName(dir.Join("HELP.TXT"))), "upper");
  EXPECT_EQ(dir.Read(ResolveDosName(dir.Join("help.txt"))), "lower");
  EXPECT_FALSE(DosEntryExists(dir.Join("Help.Txt")));  // two candidates: no unique match
}

TEST(DosNameTest, WildcardsAndDirectories) {
  testing::TempDir dir;
  dir.MakeDir("sub");
  dir.Write("Instruct.ANS", "x");
  EXPECT_TRUE(DosEntryExists(dir.Join("SUB")));  // directories count as entries
  EXPECT_FALSE(DosRegularFileSize(dir.Join("sub")).has_value());
  EXPECT_TRUE(DosEntryExists(dir.Join("instruct.*")));
  EXPECT_TRUE(DosEntryExists(dir.Join("INSTR?CT.ANS")));
  EXPECT_TRUE(DosEntryExists(dir.Join("*.*")));
  EXPECT_FALSE(DosEntryExists(dir.Join("*.ASC")));
  EXPECT_EQ(*DosRegularFileSize(dir.Join("I*")), 1u);
}

TEST(TextFileTest, MissingFileReportsFileNotFound) {
  testing::TempDir dir;
  int err = 0;
  EXPECT_FALSE(TextFile::Open(dir.Join("nothing"), &err).has_value());
  EXPECT_EQ(err, 2);
  EXPECT_FALSE(TextFile::Open(dir.Join("no/such/dir/file"), &err).has_value());
  EXPECT_EQ(err, 2);
}

TEST(RecordFileTest, OpensReadWriteAndRefusesReadOnlyFilesAndDirectories) {
  testing::TempDir dir;
  dir.Write("ro.bbs", "data", 0444);
  dir.MakeDir("d");
  int err = 0;
  EXPECT_FALSE(RecordFile::Open(dir.Join("ro.bbs"), &err).has_value());
  EXPECT_EQ(err, 5);
  EXPECT_FALSE(RecordFile::Open(dir.Join("d"), &err).has_value());
  EXPECT_EQ(err, 5);
  dir.Write("rw.bbs", "abcdef");
  auto f = RecordFile::Open(dir.Join("RW.BBS"));
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->path(), dir.Join("rw.bbs"));
  std::uint8_t buf[4];
  f->Seek(4);
  EXPECT_EQ(testing::EndCodeOf([&] { f->Read(buf); }), 100);  // two bytes left: a short read
}

}  // namespace
}  // namespace tarvelin::platform
