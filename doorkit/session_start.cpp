// Drop-file session start: finds the drop files in the drop-file directory, reads them, converts
// a 644-byte EXITINFO.BBS to the door's layout, fills the session state, opens the caller's line
// for a remote session and shows the sysop window.
//
// Which files: DORINFO<n>.DEF and EXITINFO.BBS as the DOS door read them, byte for byte. BBS
// packages of today write DOOR32.SYS or DOOR.SYS and no EXITINFO.BBS (ENiGMA, Mystic, WWIV,
// Magicka), and some leave the files of earlier runs behind (Synchronet keeps DORINFO<n>.DEF
// and DOOR32.SYS in the node directory after every door), so:
// - of the formats present, one written more than kStaleMs before another is stale: an earlier
//   caller's, never used. Of the others DORINFO<n>.DEF comes first, then DOOR32.SYS, then
//   DOOR.SYS (exit code 5 when none is there). Files written together, within kStaleMs, leave
//   DORINFO first: WWIV writes all of its files within a second, and its DOOR32.SYS counts
//   seconds where its DORINFO1.DEF has the right minutes;
// - without EXITINFO.BBS the caller's record is made in memory from the session values and
//   never written; a DOOR.SYS that is not stale gives the screen length DORINFO lacks.
// When there were several, which file was used and why goes into the door log's start line, and
// onto standard error when a stale file was passed over.
#include <dirent.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/dropfile/dropfile.h"
#include "doorkit/exit_codes.h"
#include "doorkit/file_end.h"
#include "doorkit/helpers.h"
#include "doorkit/kit.h"
#include "doorkit/node_lock.h"
#include "platform/end_report.h"
#include "platform/files/dos_file.h"
#include "platform/files/io_error.h"
#include "platform/line/line_drivers.h"
#include "platform/program_end.h"
#include "platform/termination.h"

namespace tarvelin::doorkit {

namespace {

constexpr std::size_t kLineCapacity = 255;
// No drop file has lines of more than a few dozen characters; a first line without end (a
// broken or hostile file of gigabytes) is refused after this many instead of being read for
// minutes while the caller waits and a hang-up goes unseen.
constexpr std::size_t kDropFileLineLimit = 64 * 1024;

// The first count lines of a drop file as the DOS text reader gives them; a file that is found
// but cannot be opened or read ends the program with the I/O error.
std::vector<std::string> ReadDropFileLines(std::string_view name, std::size_t count) {
  platform::TextFile file = OpenOrEnd<platform::TextFile>(name);
  file.LimitLineLength(kDropFileLineLimit);
  std::vector<std::string> lines(count);
  for (auto& line : lines) {
    line = file.ReadLine(kLineCapacity);
    platform::CheckTermination();  // a hang-up or SIGTERM ends the start at once
  }
  OrEnd(file.Close());
  return lines;
}

// Files written further apart than this are not of one run of the BBS.
constexpr std::int64_t kStaleMs = 5000;

// One drop-file format as found in the drop-file directory.
struct DropFile {
  Text255 name;
  std::size_t lines;
  dropfile::SessionValues (*parse)(std::span<const std::string>);
  bool present = false;
  bool stale = false;
  std::int64_t written_ms = 0;

  // The file's name as messages give it, without the directory.
  std::string Shown(std::size_t prefix_size) const {
    return std::string(UpperCaseText(name.view().substr(prefix_size)));
  }
  dropfile::SessionValues Read() const { return parse(ReadDropFileLines(name.view(), lines)); }
};

Text255 InDirectory(std::string_view prefix, std::string_view name) {
  Text255 out(prefix);
  out.Append(name);
  return out;
}

// Marks the files written more than kStaleMs before the newest one as stale; a file whose time
// cannot be read is taken as written with the newest.
void MarkStale(std::span<DropFile> files) {
  std::optional<std::int64_t> newest;
  for (DropFile& f : files) {
    if (!f.present) continue;
    const auto written = platform::DosEntryWrittenMs(f.name.view());
    f.written_ms = written.value_or(INT64_MAX);
    if (written && (!newest || *written > *newest)) newest = written;
  }
  for (DropFile& f : files) {
    if (f.present && f.written_ms != INT64_MAX) f.stale = *newest - f.written_ms > kStaleMs;
  }
}

// The drop files of the node, in the order of preference, found or not and marked stale. A
// node character that names no file leaves DORINFO out: a wildcard would find another node's
// file that the literal name then does not open.
std::array<DropFile, 3> NodeDropFiles(std::string_view prefix, char node_char) {
  Text255 dorinfo_name("dorinfo");
  dorinfo_name.Append(node_char);
  dorinfo_name.Append(".def");
  std::array<DropFile, 3> files = {{
      {InDirectory(prefix, dorinfo_name.view()), dropfile::kDorInfoLines, dropfile::ParseDorInfo},
      {InDirectory(prefix, "door32.sys"), dropfile::kDoor32Lines, dropfile::ParseDoor32},
      {InDirectory(prefix, "door.sys"), dropfile::kDoorSysLines, dropfile::ParseDoorSys},
  }};
  for (DropFile& f : files) f.present = FileExists(f.name.view());
  files[0].present = files[0].present && NodeCharacterNamesAFile(node_char);
  MarkStale(files);
  return files;
}

// Of the drop files that are not stale, the first; nullptr for none.
const DropFile* UsedDropFile(std::span<const DropFile> files) {
  for (const DropFile& f : files) {
    if (f.present && !f.stale) return &f;
  }
  return nullptr;
}

// The file used and why, among others present: "DOOR32.SYS; DORINFO1.DEF not used, written
// 3600 s before DOOR32.SYS; DOOR.SYS written within 5 s of it, second to it".
std::string ChoiceText(std::span<const DropFile> files, const DropFile& used,
                       std::size_t prefix_size, bool* passed_over_stale) {
  std::string text = used.Shown(prefix_size);
  std::int64_t newest = 0;
  const DropFile* newest_file = nullptr;
  for (const DropFile& f : files) {
    if (f.present && f.written_ms != INT64_MAX && (!newest_file || f.written_ms > newest)) {
      newest = f.written_ms;
      newest_file = &f;
    }
  }
  for (const DropFile& f : files) {
    if (!f.present || &f == &used) continue;
    text += "; " + f.Shown(prefix_size);
    if (f.stale) {
      *passed_over_stale = true;
      text += " not used, written " + std::to_string((newest - f.written_ms) / 1000) +
              " s before " + newest_file->Shown(prefix_size);
    } else {
      text += " written within " + std::to_string(kStaleMs / 1000) + " s of it, second to it";
    }
  }
  return text;
}

// Of the drop files that are not stale, the first, or the end of the program: none found (or
// the directory could not be listed, so none could be looked for).
const DropFile& UsedDropFileOrStop(std::span<const DropFile> files, std::string_view prefix) {
  if (const DropFile* used = UsedDropFile(files)) return *used;
  const std::string directory = platform::DirectoryShown(prefix);
  const std::string posix = prefix.empty() ? "." : platform::ResolveDosName(prefix);
  if (DIR* d = opendir(posix.c_str())) {
    closedir(d);
  } else {
    // Names are found whatever their case by listing the directory: one that cannot be listed
    // (no read permission, no descriptor or memory left) hides every drop file in it.
    const int error = errno;
    platform::Halt(kExitNoDirectory, platform::FileFailureText(
                                         "cannot list the drop-file directory", directory, error) +
                                         ": no drop file can be looked for");
  }
  // Two spellings of one name are no file at all; "not found" alone would send the sysop
  // looking for a file that is plainly there.
  std::string clashes;
  for (const DropFile& f : files) {
    if (const std::string clash = platform::CaseClash(f.name.view()); !clash.empty())
      clashes += "; " + clash;
  }
  platform::Halt(kExitNoDorInfo, files[0].Shown(prefix.size()) +
                                     ", DOOR32.SYS or DOOR.SYS not found in " + directory +
                                     clashes);
}

}  // namespace

bool NodeCharacterNamesAFile(char node_char) {
  return node_char > ' ' && node_char < 0x7F && node_char != '*' && node_char != '?' &&
         node_char != '/' && node_char != '\\';
}

ExitInfoKind FindExitInfo(std::string_view name) {
  if (!FileExists(name)) return ExitInfoKind::kNone;
  const auto size = platform::DosRegularFileSize(name);
  return size && *size == exitinfo_layout::kQbSize ? ExitInfoKind::kQuickBbs
                                                   : ExitInfoKind::kDoorLayout;
}

std::string ReadExitInfo(std::string_view name, std::span<std::uint8_t> out) {
  platform::RecordFile file = OpenOrEnd<platform::RecordFile>(name, platform::Access::kReadWrite);
  OrEnd(file.Read(out));
  std::string path = file.path();
  OrEnd(file.Close());
  return path;
}

SessionFilesSeen LookAtSessionFiles(std::string_view directory, char node_char) {
  const Text255 prefix = directory.empty() ? Text255() : DoorKit::DirectoryPrefix(directory);
  const std::array<DropFile, 3> files = NodeDropFiles(prefix.view(), node_char);
  const DropFile& used = UsedDropFileOrStop(files, prefix.view());
  SessionFilesSeen seen;
  seen.drop_file = std::string(used.name.view());
  seen.values = used.Read();
  const Text255 exitinfo_name = InDirectory(prefix.view(), "exitinfo.bbs");
  seen.exitinfo = FindExitInfo(exitinfo_name.view());
  // The record read as the session reads it: the BBS's whole one for its conversion, or the
  // door's layout.
  std::array<std::uint8_t, exitinfo_layout::kQbSize> record{};
  if (seen.exitinfo == ExitInfoKind::kQuickBbs) ReadExitInfo(exitinfo_name.view(), record);
  if (seen.exitinfo == ExitInfoKind::kDoorLayout)
    ReadExitInfo(exitinfo_name.view(), std::span(record).first(ExitInfoRecord().bytes.size()));
  return seen;
}

DropFilesSeen WeighDropFiles(std::string_view prefix, char node_char) {
  const std::array<DropFile, 3> files = NodeDropFiles(prefix, node_char);
  const DropFile* used = UsedDropFile(files);
  DropFilesSeen seen;
  for (const DropFile& f : files) {
    if (&f == used) seen.used = static_cast<int>(seen.files.size());
    seen.files.push_back({std::string(f.name.view()), f.present, f.stale, f.written_ms});
  }
  return seen;
}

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
  s.ExitPath.Clear();
  if (!directory.empty()) s.ExitPath = DirectoryPrefix(directory).view();
  const std::string_view prefix = s.ExitPath.view();
  const Text255 exitinfo_name = InDirectory(prefix, "exitinfo.bbs");
  s.ExitInfoPath = exitinfo_name.view();
  // One door per node: the lock is held until the kit goes away, after the exit procedure.
  node_lock_.emplace(s.ExitPath.view());
  RemoveLeftoverTemporaries(s.ExitPath.view());

  // The session values: of the drop files that are not stale, the first in this order.
  const std::array<DropFile, 3> files = NodeDropFiles(prefix, node_char);
  const DropFile* used = &UsedDropFileOrStop(files, prefix);
  if (std::count_if(std::begin(files), std::end(files),
                    [](const DropFile& f) { return f.present; }) > 1) {
    bool passed_over_stale = false;
    s.DropFileChoice = ChoiceText(files, *used, prefix.size(), &passed_over_stale);
    if (passed_over_stale && services_.notice) services_.notice("drop file " + s.DropFileChoice);
  }
  const dropfile::SessionValues values = used->Read();
  EndLocalSessionWithoutKeyboard(values, used->name.view());
  // The node for the log: from the file used, or from another of this run that names it (WWIV's
  // DOOR32.SYS beside the DORINFO1.DEF used, which names node 1 on every node).
  s.DropFileNode = values.node;
  for (const DropFile& f : files) {
    if (s.DropFileNode.empty() && &f != used && f.present && !f.stale &&
        f.parse != dropfile::ParseDorInfo)
      s.DropFileNode = f.Read().node;
  }

  if (const ExitInfoKind kind = FindExitInfo(exitinfo_name.view()); kind != ExitInfoKind::kNone) {
    if (kind == ExitInfoKind::kQuickBbs) {
      ConvertExitInfoToRa(s.ExitInfoPath.view());
      s.ExitInfoConverted = true;
    }
    ReadExitInfo(exitinfo_name.view(), s.ExitInfo.bytes);
  } else {
    // The session's values; a screen length only DOOR.SYS gives, taken from one that is not
    // stale when the values came from another file.
    std::uint16_t screen_lines = values.screen_lines;
    const DropFile& door_sys = files[2];
    if (screen_lines == 0 && &door_sys != used && door_sys.present && !door_sys.stale)
      screen_lines = door_sys.Read().screen_lines;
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
    if (!remote_.line() && services_.open_line)
      remote_.Adopt(services_.open_line(s.ComPort, drop_file_line_));
    remote_.SetBuffered(s.BufferedOutput);
    // Keys the caller typed before the door started (the Enter that chose it from the BBS's
    // menu reaches the door on a pty) would answer the first prompt: they are dropped, as
    // soon as the line is open. What the caller types from here on, while the charset is
    // asked or the sysop window is shown, is kept for the first prompt.
    remote_.DiscardInput();
    ChooseCallerCharset();
  }

  ShowSysopWindow();
}

std::unique_ptr<platform::Line> DoorKit::OpenLineBeforeSession(bool directory_known,
                                                               std::string_view directory,
                                                               char node_char) {
  if (!services_.open_line) return nullptr;
  const char* named = services_.get_env ? services_.get_env("TARVELIN_LINE") : nullptr;
  if (named != nullptr && *named != '\0') return services_.open_line(0, {});
  if (!directory_known) return nullptr;
  const Text255 prefix = directory.empty() ? Text255() : DirectoryPrefix(directory);
  // Under the lock: a drop file of a node that another door serves is another caller's.
  node_lock_.emplace(prefix.view());
  const std::array<DropFile, 3> files = NodeDropFiles(prefix.view(), node_char);
  const DropFile* used = UsedDropFile(files);
  if (!used) return nullptr;
  const dropfile::SessionValues values = used->Read();
  const auto [port, com_port] = SessionPort(values);
  if (port != dropfile::Port::kCom) return nullptr;
  return services_.open_line(com_port, values.line);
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
