// Drop-file session start: finds the drop files in the drop-file directory, reads them, converts
// a 644-byte EXITINFO.BBS to the door's layout, fills the session state, opens the caller's line
// for a remote session and shows the sysop window.
//
// Which files: DORINFO<n>.DEF and EXITINFO.BBS as the DOS door read them, byte for byte. BBS
// packages of today write DOOR32.SYS or DOOR.SYS and no EXITINFO.BBS (ENiGMA, Mystic, WWIV,
// Magicka), so:
// - without DORINFO<n>.DEF the session comes from DOOR32.SYS, or else from DOOR.SYS (exit code 5
//   when none of the three is there);
// - without EXITINFO.BBS, when DOOR32.SYS or DOOR.SYS is there, the caller's record is made in
//   memory from the session values and never written (exit code 4 when neither is there). With
//   DORINFO<n>.DEF its values win (WWIV's DOOR32.SYS counts seconds where its DORINFO1.DEF has
//   the right minutes); the other file only stands in for the missing record.
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/dropfile/dropfile.h"
#include "doorkit/exit_codes.h"
#include "doorkit/helpers.h"
#include "doorkit/kit.h"
#include "doorkit/node_lock.h"
#include "platform/end_report.h"
#include "platform/files/dos_file.h"
#include "platform/files/io_error.h"
#include "platform/line/line_drivers.h"
#include "platform/program_end.h"

namespace tarvelin::doorkit {

namespace {

constexpr std::size_t kLineCapacity = 255;

// The first count lines of a drop file as the DOS text reader gives them; a file that is found
// but cannot be opened or read ends the program with the I/O error.
std::vector<std::string> ReadDropFileLines(std::string_view name, std::size_t count) {
  int io_error = platform::kFileNotFound;
  auto file = platform::TextFile::Open(name, &io_error);
  if (!file) {
    const int error = errno;
    platform::HaltIoError(io_error, platform::OpenFailureText("cannot open", name, error));
  }
  std::vector<std::string> lines(count);
  for (auto& line : lines) line = file->ReadLine(kLineCapacity);
  file->Close();
  return lines;
}

// The stand-in files, in the order they are looked for.
struct StandIn {
  std::string_view name;
  std::size_t lines;
  dropfile::SessionValues (*parse)(std::span<const std::string>);
};
constexpr StandIn kStandIns[] = {
    {"door32.sys", dropfile::kDoor32Lines, dropfile::ParseDoor32},
    {"door.sys", dropfile::kDoorSysLines, dropfile::ParseDoorSys},
};

Text255 InDirectory(std::string_view prefix, std::string_view name) {
  Text255 out(prefix);
  out.Append(name);
  return out;
}

// The first stand-in file that is there, read (its name in *found); nullopt when there is none.
std::optional<dropfile::SessionValues> ReadStandIn(std::string_view prefix, Text255* found) {
  for (const StandIn& standin : kStandIns) {
    const Text255 name = InDirectory(prefix, standin.name);
    if (FileExists(name.view())) {
      *found = name;
      return standin.parse(ReadDropFileLines(name.view(), standin.lines));
    }
  }
  return std::nullopt;
}

}  // namespace

void DoorKit::EndLocalSessionWithoutKeyboard(const dropfile::SessionValues& values,
                                             std::string_view drop_file_name) {
  // A session that stays local needs someone at the local keyboard: it has no carrier and no
  // time limit to end it, so without a keyboard (a headless console, standard output to a
  // file or pipe, the usual case under a BBS) it would wait for ever. It ends before anything
  // is converted, with exit code 0, naming the port line that made it local.
  if (SessionPort(values).first == dropfile::Port::kCom || services_.console->HasKeyboard()) return;
  platform::Halt(kExitNormal, "local session (port line \"" + values.port_line + "\" in " +
                                  platform::ShownPath(drop_file_name) +
                                  ") and no local keyboard: nobody can type");
}

std::pair<dropfile::Port, std::uint8_t> DoorKit::SessionPort(
    const dropfile::SessionValues& v) const {
  // A DOOR32.SYS or DOOR.SYS that says local (as WWIV's does for telnet callers) gives way to a
  // line that the sysop names for COM1.
  if (v.local_gives_way && v.port != dropfile::Port::kCom &&
      platform::LineNamedForPort(0, services_.get_env))
    return {dropfile::Port::kCom, 0};
  return {v.port, v.com_port};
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
  if (!saved) {
    platform::Halt(kExitNoDirectory,
                   platform::FileFailureText("cannot read the current directory", "", errno));
  }
  if (!platform::ChangeDirectory(d.view())) {
    platform::Halt(kExitNoDirectory, platform::FileFailureText(
                                         "cannot enter the drop-file directory", d.view(), errno));
  }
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
  s.ExitPath.Clear();
  if (!directory.empty()) s.ExitPath = DirectoryPrefix(directory).view();
  const std::string_view prefix = s.ExitPath.view();
  dorinfo_name = InDirectory(prefix, dorinfo_name.view());
  const Text255 exitinfo_name = InDirectory(prefix, "exitinfo.bbs");
  s.ExitInfoPath = exitinfo_name.view();
  // One door per node: the lock is held until the kit goes away, after the exit procedure.
  node_lock_.emplace(s.ExitPath.view());
  RemoveLeftoverTemporaries(s.ExitPath.view());

  // The session values: DORINFO<n>.DEF, or else the first stand-in there is.
  dropfile::SessionValues values;
  const bool have_dorinfo = FileExists(dorinfo_name.view());
  std::optional<dropfile::SessionValues> standin;
  Text255 standin_name;
  if (have_dorinfo) {
    values =
        dropfile::ParseDorInfo(ReadDropFileLines(dorinfo_name.view(), dropfile::kDorInfoLines));
  } else {
    standin = ReadStandIn(prefix, &standin_name);
    if (!standin) {
      platform::Halt(kExitNoDorInfo,
                     std::string(UpperCaseText(dorinfo_name.view().substr(s.ExitPath.size()))) +
                         ", DOOR32.SYS or DOOR.SYS not found in " +
                         platform::DirectoryShown(s.ExitPath));
    }
    values = *standin;
  }
  EndLocalSessionWithoutKeyboard(values, have_dorinfo ? dorinfo_name.view() : standin_name.view());

  if (FileExists(exitinfo_name.view())) {
    if (FileSizeOf(exitinfo_name.view()) == exitinfo_layout::kQbSize) {
      ConvertExitInfoToRa(s.ExitInfoPath.view());
      s.ExitInfoConverted = true;
    }
    int io_error = platform::kFileNotFound;
    auto file = platform::RecordFile::Open(exitinfo_name.view(), &io_error);
    if (!file) {
      const int error = errno;
      platform::HaltIoError(io_error,
                            platform::OpenFailureText("cannot open", exitinfo_name, error));
    }
    file->Read(s.ExitInfo.bytes);
    file->Close();
  } else {
    if (have_dorinfo) standin = ReadStandIn(prefix, &standin_name);
    if (!standin) {
      platform::Halt(kExitNoExitInfo,
                     "EXITINFO.BBS not found in " + platform::DirectoryShown(s.ExitPath));
    }
    // DORINFO's values win; a screen length only DOOR.SYS gives.
    const std::uint16_t screen_lines =
        values.screen_lines != 0 ? values.screen_lines : standin->screen_lines;
    s.ExitInfo = ExitInfoFromDropFile(values.full_name, values.location, values.security,
                                      values.minutes, screen_lines);
    s.ExitInfoInMemory = true;
  }
  for (int k = 0; k < 4; ++k) s.FlagText[k] = FlagBitText(s.ExitInfo.Flags(k)).view();
  // The page length is the low byte of ScreenLines. A nonzero value whose low byte is 0
  // (256, 512, ...) would give a page length of 0, which the display-file viewer divides its
  // pages by; such a value keeps the start-up 24, as 0 does.
  const std::uint16_t screen_lines = s.ExitInfo.ScreenLines();
  if ((screen_lines & 0xFF) != 0) s.PageLength = static_cast<std::uint8_t>(screen_lines & 0xFF);

  StoreDropFileValues(values);

  if (!s.LocalMode) {
    // A test may have attached its own line; otherwise the line for the port is opened here.
    // A line that cannot be opened stays absent, which the first tick sees as a lost carrier.
    if (!line_ && services_.open_line) {
      owned_line_ = services_.open_line(s.ComPort, drop_file_line_);
      line_ = owned_line_.get();
    }
    if (line_) line_->SetBuffered(s.BufferedOutput);
  }

  ShowSysopWindow();
}

void DoorKit::StoreDropFileValues(const dropfile::SessionValues& v) {
  DoorSession& s = session_;
  const auto [port, com_port] = SessionPort(v);
  if (port == dropfile::Port::kLocal) s.LocalMode = true;
  if (port == dropfile::Port::kCom) {
    s.LocalMode = false;
    s.ComPort = com_port;
    drop_file_line_ = v.line;
  }
  s.BaudLine = v.baud_line;
  s.UserFirstName = v.first_name;
  s.UserFullName = v.full_name;  // cut to 35 after joining
  s.UserLocation = v.location;
  s.GraphicsMode = v.graphics;
  s.SecurityLevel = v.security;
  s.MinutesLeft = v.minutes;
}

}  // namespace tarvelin::doorkit
