#include "platform/files/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/fault_hook.h"
#include "platform/program_end.h"
#include "support/end_code.h"
#include "support/small_fs.h"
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
  for (const std::string& name : {dir.Join("nothing"), dir.Join("no/such/dir/file")}) {
    OpenFailure failure;
    EXPECT_FALSE(TextFile::Open(name, &failure).has_value());
    EXPECT_EQ(failure.IoErrorNumber(), 2) << name;
    EXPECT_EQ(failure.Message(), "cannot open " + name + ": No such file or directory");
  }
}

// A text file's failure ends its data where it happens and is reported by Close, whatever came
// after it: a line over the limit (named by its number), or a failed read.
TEST(TextFileTest, AFailureEndsTheDataAndCloseReportsIt) {
  testing::TempDir dir;
  dir.Write("DORINFO1.DEF", "BBS\r\n" + std::string(20, 'x') + "\r\nlast\r\n");
  const std::string path = dir.Join("DORINFO1.DEF");
  struct Case {
    std::size_t limit;
    const char* failing_call;  // nullptr: none
    std::vector<std::string> lines;
    std::string reason;  // empty: Close succeeds
  };
  const Case cases[] = {
      // "last" is not read: the data ended at the failure.
      {10,
       nullptr,
       {"BBS", std::string(10, 'x'), ""},
       "line 2 of " + path + " is longer than 10 bytes"},
      {0, "read", {"", ""}, "cannot read " + path + ": Input/output error"},
      {0, nullptr, {"BBS", std::string(20, 'x'), "last"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    auto file = TextFile::Open(path);
    ASSERT_TRUE(file.has_value());
    file->LimitLineLength(c.limit);
    const std::string_view failing = c.failing_call ? c.failing_call : "";
    SetFaultHook([failing](std::string_view op) { return op == failing ? EIO : 0; });
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < c.lines.size(); ++i) lines.push_back(file->ReadLine(255));
    SetFaultHook(nullptr);
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(file->AtEnd());
    const IoStatus closed = file->Close();
    EXPECT_EQ(closed.ok(), c.reason.empty());
    if (!closed.ok()) {
      EXPECT_EQ(closed.failure().io_error, kReadPastEnd);
      EXPECT_EQ(closed.failure().reason, c.reason);
    }
  }
}

// The failure of an open says why in one value: the I/O error number and the message.
TEST(RecordFileTest, ReadWriteRefusesReadOnlyFilesAndDirectories) {
  testing::TempDir dir;
  dir.Write("ro.bbs", "data", 0444);
  dir.MakeDir("d");
  ASSERT_EQ(mkfifo(dir.Join("fifo").c_str(), 0644), 0);
  const struct {
    std::string name;
    Access access;
    int io_error;
    std::string message;
  } cases[] = {
      {"ro.bbs", Access::kReadWrite, 5, "cannot open @ro.bbs: Permission denied"},
      {"d", Access::kReadWrite, 5, "cannot open @d: Is a directory"},
      {"d", Access::kReadOnly, 5, "cannot open @d: Is a directory"},
      {"fifo", Access::kReadOnly, 2, "cannot open @fifo: not a regular file"},
      {"fifo", Access::kReadWrite, 2, "cannot open @fifo: not a regular file"},
  };
  for (const auto& c : cases) {
    OpenFailure failure;
    EXPECT_FALSE(RecordFile::Open(dir.Join(c.name), c.access, &failure).has_value()) << c.name;
    EXPECT_EQ(failure.IoErrorNumber(), c.io_error) << c.name;
    std::string message = c.message;
    message.replace(message.find('@'), 1, dir.path() + "/");
    EXPECT_EQ(failure.Message(), message);
    // What a door that cannot do without the file ends with.
    const IoFailure end = failure.AsIoFailure();
    EXPECT_EQ(end.io_error, c.io_error);
    EXPECT_EQ(end.reason, message);
  }
  // A file the door only reads opens without any write permission.
  auto read_only = RecordFile::Open(dir.Join("RO.BBS"), Access::kReadOnly);
  ASSERT_TRUE(read_only.has_value());
  std::uint8_t data[4];
  ASSERT_TRUE(read_only->Read(data).ok());
  EXPECT_EQ(std::string(data, data + 4), "data");

  dir.Write("rw.bbs", "abcdef");
  auto f = RecordFile::Open(dir.Join("RW.BBS"), Access::kReadWrite);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->path(), dir.Join("rw.bbs"));
  std::uint8_t buf[4];
  ASSERT_TRUE(f->Seek(4).ok());
  const IoStatus short_read = f->Read(buf);  // two bytes left
  ASSERT_FALSE(short_read.ok());
  EXPECT_EQ(short_read.failure().io_error, 100);
  EXPECT_EQ(short_read.failure().reason,
            "short read: fewer than 4 bytes left in " + dir.Join("rw.bbs"));
}

// A name that matches only ignoring case, in more than one spelling, is no file: the reason
// names the spellings, so "not found" does not send the sysop looking for a file that is there.
TEST(DosNameTest, TwoSpellingsOfANameAreNamedAsTheReason) {
  testing::TempDir dir;
  dir.Write("DORINFO1.DEF", "a");
  EXPECT_EQ(CaseClash(dir.Join("dorinfo1.def")), "");  // one spelling: that is the file
  dir.Write("Dorinfo1.def", "b");
  EXPECT_EQ(CaseClash(dir.Join("dorinfo1.def")),
            "DORINFO1.DEF and Dorinfo1.def differ only in case, so neither is used");
  EXPECT_FALSE(DosEntryExists(dir.Join("dorinfo1.def")));
  OpenFailure failure;
  EXPECT_FALSE(TextFile::Open(dir.Join("dorinfo1.def"), &failure));
  EXPECT_EQ(failure.Message(),
            "cannot open " + dir.Join("dorinfo1.def") +
                ": DORINFO1.DEF and Dorinfo1.def differ only in case, so neither is used");
  dir.Write("dorinfo1.DEF", "c");
  EXPECT_EQ(CaseClash(dir.Join("DORINFO1.def")),
            "DORINFO1.DEF, Dorinfo1.def and dorinfo1.DEF differ only in case, so neither is used");
  EXPECT_EQ(CaseClash(dir.Join("DORINFO1.DEF")), "");  // the exact name is the file
  EXPECT_EQ(CaseClash(dir.Join("door32.sys")), "");    // none at all
}

// A file time of any time_t (a tmpfs holds 64-bit seconds; a broken clock or a hostile host
// writes one): milliseconds without overflow, near the time's own value, and still in order,
// so the difference of two of them cannot overflow either.
TEST(DosEntryWrittenMsTest, AnyFileTimeGivesMillisecondsThatCanBeSubtracted) {
  const auto failure = testing::InSmallFileSystem(64 * 1024, [](const std::string& dir) {
    const struct {
      std::int64_t seconds;
      std::int64_t lowest_ms, highest_ms;
    } cases[] = {
        {1'700'000'000, 1'700'000'000'000, 1'700'000'000'000},
        {-86400, -86'400'000, -86'400'000},
        {9'300'000'000'000'000, 4'000'000'000'000'000'000, INT64_MAX / 2},  // * 1000 overflows
        {INT64_MAX, 4'000'000'000'000'000'000, INT64_MAX / 2},
        {INT64_MIN, INT64_MIN / 2, -4'000'000'000'000'000'000},
    };
    std::string wrong;
    for (const auto& c : cases) {
      const std::string path = dir + "/DOOR32.SYS";
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(c.seconds), 0}};
      if (fd < 0 || ::futimens(fd, times) != 0) return std::string("cannot set the time");
      ::close(fd);
      struct stat st;
      ::stat(path.c_str(), &st);
      if (st.st_mtim.tv_sec != c.seconds) continue;  // this kernel keeps no such time
      const auto ms = DosEntryWrittenMs(dir + "/door32.sys");
      if (!ms || *ms < c.lowest_ms || *ms > c.highest_ms)
        wrong +=
            std::to_string(c.seconds) + " s gave " + (ms ? std::to_string(*ms) : "none") + "; ";
    }
    return wrong;
  });
  if (!failure) GTEST_SKIP() << "no tmpfs of its own can be mounted here";
  EXPECT_EQ(*failure, "");
}

}  // namespace
}  // namespace tarvelin::platform
