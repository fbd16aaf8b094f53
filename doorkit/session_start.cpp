// Drop-file session start: finds DORINFO<n>.DEF and EXITINFO.BBS in the drop-file directory,
// converts a 644-byte EXITINFO.BBS to the door's layout, fills the session state from both files,
// opens the caller's line for a remote session and shows the sysop window.
#include <array>
#include <cstdint>
#include <string>

#include "doorkit/helpers.h"
#include "doorkit/kit.h"
#include "platform/files/dos_file.h"
#include "platform/files/io_error.h"
#include "platform/program_end.h"

namespace tarvelin::doorkit {

namespace {

constexpr int kExitNoExitInfo = 4;
constexpr int kExitNoDorInfo = 5;
constexpr int kExitNoDirectory = 6;
constexpr std::size_t kDorInfoLines = 12;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole number of a DORINFO line as a signed 16-bit value: the number modulo 65536, or 0
// for a line that is not a number in full.
std::int16_t DorInfoNumber(std::string_view line) {
  std::int32_t value = 0;
  if (!WholeNumberValue(line, &value)) return 0;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}

}  // namespace

bool WholeNumberValue(std::string_view text, std::int32_t* value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;  // no digits at all
  // The magnitude is collected in 64 bits and checked against the signed 32-bit range after
  // every digit, so no length of digits can overflow it.
  std::int64_t magnitude = 0;
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; i < text.size(); ++i) {
    const int d =
        base == 16 ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    magnitude = magnitude * base + d;
    if (magnitude > limit) return false;
  }
  *value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

Text255 DoorKit::DirectoryPrefix(std::string_view directory) {
  // The separator the text already uses: "/" for a POSIX path, the backslash otherwise.
  const char separator = directory.find('/') != std::string_view::npos ? '/' : '\\';
  Text255 d(directory);
  // One separator at the end is removed (a second one stays), except where it is the whole
  // text: the root directory stays "/" (or "\").
  if (d.size() > 1 && (d[d.size() - 1] == '\\' || d[d.size() - 1] == '/'))
    d.Assign(d.view().substr(0, d.size() - 1));

  const auto saved = platform::CurrentDirectory();
  if (!saved) platform::Halt(kExitNoDirectory);
  if (!platform::ChangeDirectory(d.view())) platform::Halt(kExitNoDirectory);
  platform::ChangeDirectory(*saved);  // not checked: the directory we came from

  if (d.size() == 1 && (d[0] == '\\' || d[0] == '/')) return d;
  d.Append(separator);
  return d;
}

void DoorKit::StartDoorSession(std::string_view directory, char node_char) {
  DoorSession& s = session_;
  Text255 dorinfo_name("dorinfo");
  dorinfo_name.Append(node_char);
  dorinfo_name.Append(".def");
  Text255 exitinfo_name("exitinfo.bbs");
  s.ExitPath.Clear();
  if (!directory.empty()) {
    const Text255 prefix = DirectoryPrefix(directory);
    s.ExitPath = prefix.view();
    Text255 name = prefix;
    name.Append(dorinfo_name.view());
    dorinfo_name = name.view();
    name = prefix;
    name.Append(exitinfo_name.view());
    exitinfo_name = name.view();
  }
  s.ExitInfoPath = exitinfo_name.view();

  if (!FileExists(dorinfo_name.view())) platform::Halt(kExitNoDorInfo);
  std::array<std::string, kDorInfoLines> lines;
  {
    int io_error = platform::kFileNotFound;
    auto file = platform::TextFile::Open(dorinfo_name.view(), &io_error);
    if (!file) platform::HaltIoError(io_error);
    for (auto& line : lines) line = file->ReadLine(255);
    file->Close();
  }

  if (!FileExists(exitinfo_name.view())) platform::Halt(kExitNoExitInfo);
  if (FileSizeOf(exitinfo_name.view()) == exitinfo_layout::kQbSize) {
    ConvertExitInfoToRa(s.ExitInfoPath.view());
    s.ExitInfoConverted = true;
  }
  {
    int io_error = platform::kFileNotFound;
    auto file = platform::RecordFile::Open(exitinfo_name.view(), &io_error);
    if (!file) platform::HaltIoError(io_error);
    file->Read(s.ExitInfo.bytes);
    for (int k = 0; k < 4; ++k) s.FlagText[k] = FlagBitText(s.ExitInfo.Flags(k)).view();
    // The page length is the low byte of ScreenLines. A nonzero value whose low byte is 0
    // (256, 512, ...) would give a page length of 0, which the display-file viewer divides its
    // pages by; such a value keeps the start-up 24, as 0 does.
    const std::uint16_t screen_lines = s.ExitInfo.ScreenLines();
    if ((screen_lines & 0xFF) != 0) s.PageLength = static_cast<std::uint8_t>(screen_lines & 0xFF);
    file->Close();
  }

  // Line 4 is compared exactly: "com1" or "COM1 " leave the session local.
  static constexpr std::string_view kPorts[5] = {"COM0", "COM1", "COM2", "COM3", "COM4"};
  for (int p = 0; p < 5; ++p) {
    if (lines[3] != kPorts[p]) continue;
    if (p == 0) {
      s.LocalMode = true;
    } else {
      s.LocalMode = false;
      s.ComPort = static_cast<std::uint8_t>(p - 1);
    }
    break;
  }
  s.BaudLine = lines[4];
  s.UserFirstName = lines[6];
  std::string full = lines[6];
  if (!lines[7].empty()) full += ' ' + lines[7];
  s.UserFullName = full;  // cut to 35 after joining
  s.UserLocation = lines[8];
  s.GraphicsMode = lines[9] == "1";
  s.SecurityLevel = DorInfoNumber(lines[10]);
  s.MinutesLeft = DorInfoNumber(lines[11]);

  if (!s.LocalMode) {
    // A test may have attached its own line; otherwise the line for the port is opened here.
    // A line that cannot be opened stays absent, which the first tick sees as a lost carrier.
    if (!line_ && services_.open_line) {
      owned_line_ = services_.open_line(s.ComPort);
      line_ = owned_line_.get();
    }
    if (line_) line_->SetBuffered(s.BufferedOutput);
  }

  ShowSysopWindow();
}

}  // namespace tarvelin::doorkit
