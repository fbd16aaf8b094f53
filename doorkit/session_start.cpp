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
// - an EXITINFO.BBS written more than kStaleMs before the newest of those files is stale too,
//   an earlier caller's record: it is not read, converted or written;
// - without EXITINFO.BBS (or with a stale one) the caller's record is made in memory from the
//   session values and never written; a DOOR.SYS that is not stale gives the screen length
//   DORINFO lacks.
// When there were several, which file was used and why goes into the door log's start line, and
// onto standard error when a stale file was passed over.
// Before EXITINFO.BBS is read, what a door killed on this node left is dealt with under the node
// lock: the BBS's record it kept beside the file is put back, then its temporaries are removed.
// An EXITINFO.BBS that is a link of another account is refused before anything is written.
#include "doorkit/session_start.h"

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
#include "platform/files/own_link.h"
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

// The drop-file formats in the order of preference: DORINFO<n>.DEF, DOOR32.SYS, DOOR.SYS.
struct DropFormat {
  std::size_t lines;
  dropfile::SessionValues (*parse)(std::span<const std::string>);
};
constexpr std::array<DropFormat, 3> kFormats = {{
    {dropfile::kDorInfoLines, dropfile::ParseDorInfo},
    {dropfile::kDoor32Lines, dropfile::ParseDoor32},
    {dropfile::kDoorSysLines, dropfile::ParseDoorSys},
}};
constexpr std::size_t kDoorSys = 2;

// The session values of drop file i of the weighed files.
dropfile::SessionValues ReadDropFile(const DropFilesSeen& seen, std::size_t i) {
  return kFormats[i].parse(ReadDropFileLines(seen.files[i].name, kFormats[i].lines));
}

std::string NodeTheDropFilesName(const DropFilesSeen& seen, std::size_t used,
                                 const dropfile::SessionValues& values) {
  // From the file used, or from another of this run that names it (WWIV's DOOR32.SYS beside the
  // DORINFO1.DEF used, which names node 1 on every node).
  std::string node = values.node;
  for (std::size_t i = 1; i < seen.files.size() && node.empty(); ++i) {
    if (i != used && seen.files[i].present && !seen.files[i].stale)
      node = ReadDropFile(seen, i).node;
  }
  return node;
}

// Names the node for the door log's lines before a session (a start-up failure's end), as the
// session's start line would: the drop files' node, else the node character.
void NameLogNode(DoorLog& log, const DropFilesSeen& seen, std::size_t used,
                 const dropfile::SessionValues& values, char node_char) {
  std::string node = NodeTheDropFilesName(seen, used, values);
  if (node.empty() && node_char > ' ' && node_char < 0x7F) node = std::string(1, node_char);
  log.NameNode(node);
}

DropFileSeen Looked(std::string_view prefix, std::string_view name) {
  DropFileSeen f;
  f.name = prefix;
  f.name += name;
  f.present = FileExists(f.name);
  if (f.present) f.written_ms = platform::DosEntryWrittenMs(f.name).value_or(INT64_MAX);
  return f;
}

// The newest time among the drop files present, nullopt when none has a time.
std::optional<std::int64_t> Newest(std::span<const DropFileSeen> files) {
  std::optional<std::int64_t> newest;
  for (const DropFileSeen& f : files) {
    if (f.present && f.written_ms != INT64_MAX && (!newest || f.written_ms > *newest))
      newest = f.written_ms;
  }
  return newest;
}

// Marks a file written more than kStaleMs before newest as stale; a file whose time cannot be
// read is taken as written with the newest.
void MarkStale(DropFileSeen& f, std::optional<std::int64_t> newest) {
  if (f.present && newest && f.written_ms != INT64_MAX) f.stale = *newest - f.written_ms > kStaleMs;
}

// The file's name as messages give it, without the directory.
std::string Shown(const DropFileSeen& f, std::size_t prefix_size) {
  return std::string(UpperCaseText(std::string_view(f.name).substr(prefix_size)));
}

// The file used and why, among others present: "DOOR32.SYS; DORINFO1.DEF not used, written
// 3600 s before DOOR32.SYS; DOOR.SYS written within 5 s of it, second to it", and a stale
// EXITINFO.BBS: "; EXITINFO.BBS not used, written 10800 s before DOOR32.SYS".
void DescribeChoice(DropFilesSeen& seen, std::size_t prefix_size) {
  const auto newest = Newest(seen.files);
  const DropFileSeen* newest_file = nullptr;
  for (const DropFileSeen& f : seen.files) {
    if (f.present && newest && f.written_ms == *newest && !newest_file) newest_file = &f;
  }
  auto stale_text = [&](const DropFileSeen& f) {
    seen.passed_over_stale = true;
    return "; " + Shown(f, prefix_size) + " not used, written " +
           std::to_string((*newest - f.written_ms) / 1000) + " s before " +
           Shown(*newest_file, prefix_size);
  };
  const auto present = std::count_if(seen.files.begin(), seen.files.end(),
                                     [](const DropFileSeen& f) { return f.present; });
  if (present > 1) {
    const DropFileSeen& used = seen.files[static_cast<std::size_t>(seen.used)];
    seen.choice = Shown(used, prefix_size);
    for (const DropFileSeen& f : seen.files) {
      if (!f.present || &f == &used) continue;
      seen.choice += f.stale ? stale_text(f)
                             : "; " + Shown(f, prefix_size) + " written within " +
                                   std::to_string(kStaleMs / 1000) + " s of it, second to it";
    }
  }
  if (seen.exitinfo.stale) {
    if (seen.choice.empty())
      seen.choice = Shown(seen.files[static_cast<std::size_t>(seen.used)], prefix_size);
    seen.choice += stale_text(seen.exitinfo);
  }
}

// EXITINFO.BBS is written back; a link that another account put in the drop-file directory
// would have the door write where it points (a root door into root's files). Such a link is
// never followed.
std::string ExitInfoRefusal(std::string_view name) {
  std::string path = platform::ResolveDosName(name);
  if (platform::FollowOwnLinks(&path) != platform::LinkFollow::kForeignLink) return {};
  return platform::ForeignLinkText(path) +
         "; the door writes EXITINFO.BBS back through no such link";
}

// The end of the program where no drop file is there to use: none found, or the directory could
// not be listed, so none could be looked for.
[[noreturn]] void HaltWithoutDropFile(const DropFilesSeen& seen, std::string_view prefix) {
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
  for (const DropFileSeen& f : seen.files) {
    if (const std::string clash = platform::CaseClash(f.name); !clash.empty())
      clashes += "; " + clash;
  }
  platform::Halt(kExitNoDorInfo, Shown(seen.files[0], prefix.size()) +
                                     ", DOOR32.SYS or DOOR.SYS not found in " + directory +
                                     clashes);
}

// The weighing's ends, in the session start's order: a foreign EXITINFO.BBS link is refused
// before anything else, then a session needs a drop file to use. The index of the one used.
std::size_t UsedDropFileOrStop(const DropFilesSeen& seen, std::string_view prefix) {
  if (!seen.exitinfo_refusal.empty())
    platform::Halt(platform::kAccessDenied, seen.exitinfo_refusal);
  if (seen.used < 0) HaltWithoutDropFile(seen, prefix);
  return static_cast<std::size_t>(seen.used);
}

// EXITINFO.BBS as the weighing left it to a session: not there or stale (the caller's record is
// made in memory), or there to be read.
ExitInfoKind UsedExitInfo(const DropFilesSeen& seen) {
  if (seen.exitinfo.present && seen.exitinfo.stale) return ExitInfoKind::kStale;
  return FindExitInfo(seen.exitinfo.name);
}

}  // namespace

bool NodeCharacterNamesAFile(char node_char) {
  return node_char > ' ' && node_char < 0x7F && node_char != '*' && node_char != '?' &&
         node_char != '/' && node_char != '\\';
}

ExitInfoKind FindExitInfo(std::string_view name) {
  if (!FileExists(name)) return ExitInfoKind::kNone;
  return FileSizeOf(name) == exitinfo_layout::kQbSize ? ExitInfoKind::kQuickBbs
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
  SessionFilesSeen seen;
  seen.weighed = WeighDropFiles(prefix.view(), node_char);
  const std::size_t used = UsedDropFileOrStop(seen.weighed, prefix.view());
  seen.drop_file = seen.weighed.files[used].name;
  seen.values = ReadDropFile(seen.weighed, used);
  // The record read as the session reads it: the BBS's whole one for its conversion, or the
  // door's layout; a stale one not at all.
  seen.exitinfo = UsedExitInfo(seen.weighed);
  LookAtExitInfo(seen.weighed.exitinfo.name, seen.exitinfo);
  return seen;
}

void LookAtExitInfo(std::string_view name, ExitInfoKind kind) {
  std::array<std::uint8_t, exitinfo_layout::kQbSize> record{};
  if (kind == ExitInfoKind::kQuickBbs) ReadExitInfo(name, record);
  if (kind == ExitInfoKind::kDoorLayout)
    ReadExitInfo(name, std::span(record).first(ExitInfoRecord().bytes.size()));
}

DropFilesSeen WeighDropFiles(std::string_view prefix, char node_char) {
  Text255 dorinfo_name("dorinfo");
  dorinfo_name.Append(node_char);
  dorinfo_name.Append(".def");
  DropFilesSeen seen;
  seen.files = {Looked(prefix, dorinfo_name.view()), Looked(prefix, "door32.sys"),
                Looked(prefix, "door.sys")};
  // A node character that names no file leaves DORINFO out: a wildcard would find another
  // node's file that the literal name then does not open.
  if (!NodeCharacterNamesAFile(node_char)) seen.files[0] = {seen.files[0].name};
  const auto newest = Newest(seen.files);
  for (std::size_t i = 0; i < seen.files.size(); ++i) {
    MarkStale(seen.files[i], newest);
    if (seen.used < 0 && seen.files[i].present && !seen.files[i].stale)
      seen.used = static_cast<int>(i);
  }
  seen.exitinfo = Looked(prefix, "exitinfo.bbs");
  seen.exitinfo_refusal = ExitInfoRefusal(seen.exitinfo.name);
  // Against the drop files only: a file written after them (by this door's own conversion, or
  // by a visitor update) is no earlier caller's.
  MarkStale(seen.exitinfo, newest);
  if (seen.used >= 0) DescribeChoice(seen, prefix.size());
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
  s.ExitInfoPath = prefix;
  s.ExitInfoPath.Append("exitinfo.bbs");
  // One door per node: the lock is held until the kit goes away, after the exit procedure.
  node_lock_.reset();  // one this kit holds is let go first: a second would find the node busy
  node_lock_ = std::make_unique<NodeLock>(s.ExitPath.view());

  // The session values: of the drop files that are not stale, the first in this order. The
  // weighing comes before anything is written, so EXITINFO.BBS is judged by its own time.
  const DropFilesSeen seen = WeighDropFiles(prefix, node_char);
  const std::size_t used = UsedDropFileOrStop(seen, prefix);
  s.DropFileChoice = seen.choice;
  if (seen.passed_over_stale && services_.notice) services_.notice("drop file " + seen.choice);
  const dropfile::SessionValues values = ReadDropFile(seen, used);
  EndLocalSessionWithoutKeyboard(values, seen.files[used].name);
  s.DropFileNode = NodeTheDropFilesName(seen, used, values);

  // What a killed door left: the BBS's record first put back, then its leftovers removed.
  if (const std::string put_back = exitinfo_file_.PutBackLeftCopy(s.ExitInfoPath.view());
      !put_back.empty() && services_.notice)
    services_.notice(put_back);
  RemoveLeftoverTemporaries(s.ExitPath.view());

  s.ExitInfoStale = seen.exitinfo.present && seen.exitinfo.stale;
  if (seen.exitinfo.present && !seen.exitinfo.stale) {
    ReadCallersExitInfo();
  } else {
    // The session's values; a screen length only DOOR.SYS gives, taken from one that is not
    // stale when the values came from another file.
    std::uint16_t screen_lines = values.screen_lines;
    const DropFileSeen& door_sys = seen.files[kDoorSys];
    if (screen_lines == 0 && used != kDoorSys && door_sys.present && !door_sys.stale)
      screen_lines = ReadDropFile(seen, kDoorSys).screen_lines;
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
  if (!s.LocalMode) OpenCallersLine();
  ShowSysopWindow();
}

void DoorKit::ReadCallersExitInfo() {
  DoorSession& s = session_;
  if (FindExitInfo(s.ExitInfoPath.view()) == ExitInfoKind::kQuickBbs) {
    ConvertExitInfoToRa(s.ExitInfoPath.view());
    s.ExitInfoConverted = true;
  }
  ReadExitInfo(s.ExitInfoPath.view(), s.ExitInfo.bytes);
}

void DoorKit::OpenCallersLine() {
  // A test may have attached its own line; otherwise the line for the port is opened here.
  // A line that cannot be opened stays absent, which the first tick sees as a lost carrier.
  if (!remote_.line() && services_.open_line)
    remote_.Adopt(services_.open_line(session_.ComPort, drop_file_line_));
  remote_.SetBuffered(session_.BufferedOutput);
  // Keys the caller typed before the door started (the Enter that chose it from the BBS's
  // menu reaches the door on a pty) would answer the first prompt: they are dropped, as
  // soon as the line is open. What the caller types from here on, while the charset is
  // asked or the sysop window is shown, is kept for the first prompt.
  remote_.DiscardInput();
  ChooseCallerCharset();
}

std::unique_ptr<platform::Line> DoorKit::OpenLineBeforeSession(bool directory_known,
                                                               std::string_view directory,
                                                               char node_char) {
  if (!services_.open_line) return nullptr;
  const char* named = services_.get_env ? services_.get_env("TARVELIN_LINE") : nullptr;
  if (named != nullptr && *named != '\0') {
    // The host named this run's line. The drop files, read without the lock, still name the
    // node for the end line: a node's files name the node, whichever caller they are for.
    try {
      if (directory_known) DropFileBeforeSession(directory, node_char, false);
    } catch (const platform::ProgramEnd&) {
    }
    return services_.open_line(0, {});
  }
  if (!directory_known) return nullptr;
  const std::optional<dropfile::SessionValues> values =
      DropFileBeforeSession(directory, node_char, true);
  if (!values) return nullptr;
  const auto [port, com_port] = SessionPort(*values);
  if (port != dropfile::Port::kCom) return nullptr;
  return services_.open_line(com_port, values->line);
}

std::optional<dropfile::SessionValues> DoorKit::DropFileBeforeSession(std::string_view directory,
                                                                      char node_char, bool locked) {
  const Text255 prefix = directory.empty() ? Text255() : DirectoryPrefix(directory);
  if (locked) {
    node_lock_.reset();
    node_lock_ = std::make_unique<NodeLock>(prefix.view());
  }
  // The session start's own weighing: the drop file a session would use.
  const DropFilesSeen seen = WeighDropFiles(prefix.view(), node_char);
  if (seen.used < 0) return std::nullopt;
  const auto used = static_cast<std::size_t>(seen.used);
  dropfile::SessionValues values = ReadDropFile(seen, used);
  // The failure's end line names the node as a session's lines would.
  NameLogNode(door_log_, seen, used, values, node_char);
  return values;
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
