#include "doorkit/exitinfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doorkit/kit_exitinfo.h"
#include "platform/files/replace_file.h"
#include "support/end_code.h"
#include "support/fault_injector.h"
#include "support/kit_fixture.h"
#include "support/temp_dir.h"

namespace tarvelin::doorkit {
namespace {

using testing::EndCodeOf;
using testing::FaultInjector;
using testing::KitFixture;
using testing::TempDir;

// A 644-byte file whose every byte differs from its neighbours, with texts whose length bytes
// are out of range (420: 9 for a capacity of 5) or short (426: 3), something in the twenty texts
// at 455 that must not survive, 453 = 0xA5, 454 = 0x77 and the trailer "ABCDEFGH" at 635.
std::string QuickBbsFile() {
  std::string b(644, '\0');
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  b[420] = 9;
  b[426] = 3;
  b[453] = '\xA5';
  b[454] = '\x77';
  b[635] = 8;
  b.replace(636, 8, "ABCDEFGH");
  return b;
}

// The 476-byte record that file converts to at 14:07:33, built field by field: 0-419 and
// 435-452 copied; the texts at 420 (cut to 5) and 426 (3 characters) with zeros behind their
// lengths; "14:07" at 453; an empty text at 459; 0xA5 at 475.
std::string ExpectedRaFile(const std::string& qb) {
  std::string ra = qb.substr(0, 420);
  ra += '\x05' + qb.substr(421, 5);
  ra += '\x03' + qb.substr(427, 3) + std::string(5, '\0');
  ra += qb.substr(435, 453 - 435);
  ra += std::string(
      "\x05"
      "14:07",
      6);
  ra += std::string(16, '\0');
  ra += '\xA5';
  return ra;
}

// The 644-byte file the BBS gets back: its own file byte for byte, but the flag sets (361-364)
// and the security level (373-374) as the session left them in the 476-byte one.
std::string ExpectedQbFile(const std::string& original, const std::string& ra) {
  std::string qb = original;
  qb.replace(361, 4, ra, 361, 4);
  qb.replace(373, 2, ra, 373, 2);
  return qb;
}

// The 476-byte file as a visiting-sysop update leaves it: new security and flags.
std::string VisitorUpdate(std::string ra) {
  ra[373] = 0x2C;
  ra[374] = 0x01;
  ra.replace(361, 4, "\xFF\x00\x0F\x81", 4);
  return ra;
}

TEST(ExitInfoTest, RoundTripOfA644ByteFileKeepsTheBbsFieldsAndTheDoorsChanges) {
  TempDir dir;
  const std::string original = QuickBbsFile();
  dir.Write("Exitinfo.bbs", original);
  KitFixture f;
  const std::string name = dir.path() + "/EXITINFO.BBS";

  f.kit.ConvertExitInfoToRa(name);
  const std::string ra = dir.Read("Exitinfo.bbs");
  EXPECT_EQ(ra, ExpectedRaFile(original));
  EXPECT_EQ(f.session().QuickBbsTrailer.view(), "ABCDEFGH");
  ExitInfoRecord rec;
  std::copy(ra.begin(), ra.end(), rec.bytes.begin());
  EXPECT_EQ(rec.TimeOfCreation(), "14:07");
  EXPECT_EQ(rec.LogonPassword(), "");

  // The visiting-sysop update changes security and flags in the 476-byte file.
  const std::string changed = VisitorUpdate(ra);
  dir.Write("Exitinfo.bbs", changed);

  f.session().ExitInfoConverted = true;
  f.session().ExitInfoPath = name;
  EXPECT_EQ(EndCodeOf([&] { f.kit.DoorExitHandler(); }), -1);
  const std::string back = dir.Read("Exitinfo.bbs");
  EXPECT_EQ(back, ExpectedQbFile(original, changed));
  // Only the changed fields differ from the BBS's file: the bytes behind the texts' lengths
  // (421-425 behind a length cut to 5, 430-434), the byte at 454, the twenty texts at 455 and
  // the trailer come back as the BBS wrote them.
  std::vector<std::size_t> differ;
  for (std::size_t i = 0; i < back.size(); ++i)
    if (back[i] != original[i]) differ.push_back(i);
  EXPECT_EQ(differ, (std::vector<std::size_t>{361, 362, 363, 364, 373, 374}));
  // The file keeps the name under which it was found, and no temporary file is left behind.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Exitinfo.bbs"});
  EXPECT_EQ(f.console.output,
            "\xFE Converting EXITINFO.BBS to RA 0.03 format\r\n"
            "\xFE Converting EXITINFO.BBS to QuickBBS 2.64 format\r\n"
            "\xFE De-initializing FOSSIL\r\n");
}

TEST(ExitInfoTest, ExitHandlerWithoutConversionOnlyReleasesTheLine) {
  KitFixture f;
  f.kit.UseLine(&f.line);
  EXPECT_EQ(EndCodeOf([&] { f.kit.DoorExitHandler(); }), -1);
  EXPECT_EQ(f.console.output, "\xFE De-initializing FOSSIL\r\n");
  EXPECT_EQ(f.line.releases(), 1);
}

TEST(ExitInfoTest, AFileGoneBeforeAConversionEndsWithCode4) {
  TempDir dir;
  KitFixture f;
  f.kit.UseLine(&f.line);
  f.session().ExitInfoConverted = true;
  f.session().ExitInfoPath = dir.path() + "/exitinfo.bbs";
  EXPECT_EQ(EndCodeOf([&] { f.kit.DoorExitHandler(); }), 4);
  // The handler ends with the conversion: no closing line, the line not released.
  EXPECT_EQ(f.console.output, "\xFE Converting EXITINFO.BBS to QuickBBS 2.64 format\r\n");
  EXPECT_EQ(f.line.releases(), 0);

  KitFixture g;
  EXPECT_EQ(EndCodeOf([&] { g.kit.ConvertExitInfoToRa(dir.path() + "/exitinfo.bbs"); }), 4);
  EXPECT_EQ(g.console.output, "\xFE Converting EXITINFO.BBS to RA 0.03 format\r\n");
}

TEST(ExitInfoTest, AFileTooShortForItsRecordEndsWithReadPastEndAndIsLeftAlone) {
  TempDir dir;
  dir.Write("exitinfo.bbs", std::string(300, 'x'));
  KitFixture f;
  EXPECT_EQ(EndCodeOf([&] { f.kit.ConvertExitInfoToQuickBbs(dir / "exitinfo.bbs"); }), 100);
  EXPECT_EQ(dir.Read("exitinfo.bbs"), std::string(300, 'x'));
}

TEST(ExitInfoTest, FileSizeOfCountsRegularFilesOnly) {
  TempDir dir;
  dir.Write("EXITINFO.BBS", std::string(644, 'a'));
  dir.MakeDir("sub");
  KitFixture f;
  EXPECT_EQ(FileSizeOf(dir / "exitinfo.bbs"), 644u);
  EXPECT_EQ(FileSizeOf(dir / "sub"), 0u);
  EXPECT_EQ(FileSizeOf(dir / "missing.bbs"), 0u);
}

// Every system call of a conversion is made to fail in turn. Whichever fails, EXITINFO.BBS is
// afterwards whole, nothing else is left in the directory, and the program ends with the I/O
// error number of that call. The conversion at start leaves the file in the old layout or the
// new one; the conversion back (after the one at start, as in a session) never leaves the
// door's layout: where the new file cannot be written (a disk full at the end of a session),
// the BBS's own file kept from the start is put back.
struct ConversionCase {
  const char* name;
  bool to_ra;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.name;
}

class ConversionFaultTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionFaultTest, EveryFailingCallLeavesTheFileWhole) {
  const bool to_ra = GetParam().to_ra;
  const std::string original = QuickBbsFile();
  const std::string converted = ExpectedRaFile(original);
  const std::string converted_back = ExpectedQbFile(original, VisitorUpdate(converted));
  const std::string after = to_ra ? converted : converted_back;
  const std::string& unchanged = original;  // as the BBS wrote it
  auto start = [&](KitFixture& f, const std::string& name) {
    if (to_ra) return;
    f.kit.ConvertExitInfoToRa(name);
    ASSERT_TRUE(
        platform::ReplaceFileContents(
            name, std::span<const std::uint8_t>(
                      reinterpret_cast<const std::uint8_t*>(VisitorUpdate(converted).data()), 476))
            .ok());
  };
  auto convert = [&](KitFixture& f, const std::string& name) {
    f.session().QuickBbsTrailer = "ABCDEFGH";
    if (to_ra)
      f.kit.ConvertExitInfoToRa(name);
    else
      f.kit.ConvertExitInfoToQuickBbs(name);
  };

  int calls_without_fault = 0;
  {
    TempDir dir;
    dir.Write("EXITINFO.BBS", original);
    KitFixture f;
    start(f, dir / "EXITINFO.BBS");
    FaultInjector count;
    convert(f, dir / "EXITINFO.BBS");
    calls_without_fault = static_cast<int>(count.ops.size());
    ASSERT_EQ(dir.Read("EXITINFO.BBS"), after);
  }
  ASSERT_GT(calls_without_fault, 4);

  for (int n = 1; n <= calls_without_fault; ++n) {
    TempDir dir;
    dir.Write("EXITINFO.BBS", original);
    KitFixture f;
    start(f, dir / "EXITINFO.BBS");
    std::optional<platform::ProgramEnd> end;
    std::string failed;
    {
      FaultInjector fault(n);
      end = testing::EndOf([&] { convert(f, dir / "EXITINFO.BBS"); });
      failed = fault.failed_op;
    }
    ASSERT_TRUE(end);
    const int code = end->code();
    SCOPED_TRACE("call " + std::to_string(n) + ": " + failed);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"EXITINFO.BBS"});
    const std::string now = dir.Read("EXITINFO.BBS");
    EXPECT_TRUE(now == unchanged || now == after);
    EXPECT_EQ(code, testing::IoErrorForEio(failed));
    if (!to_ra && now == original) {
      EXPECT_TRUE(end->reason().ends_with("; put back as it was before the session"))
          << end->reason();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothWays, ConversionFaultTest,
                         ::testing::Values(ConversionCase{"ToRa", true},
                                           ConversionCase{"ToQuickBbs", false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace tarvelin::doorkit
