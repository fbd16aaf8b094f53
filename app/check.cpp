#include "app/check.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "app/config.h"
#include "doorkit/exit_codes.h"
#include "doorkit/helpers.h"
#include "doorkit/kit.h"
#include "doorkit/node_lock.h"
#include "doorkit/session_start.h"
#include "nodelist/compile_note.h"
#include "nodelist/nodelist.h"
#include "platform/end_report.h"
#include "platform/files/append_file.h"
#include "platform/files/dos_file.h"
#include "platform/program_end.h"

namespace tarvelin::app {

namespace {

// The check's findings: "ok", "note" (worth knowing, no obstacle) and "problem" (a session
// would not start, or a part of it would fail). Every line goes out with its control
// characters shown as \xNN, as the door's end line shows them: paths and settings come from
// the sysop's files and directories, and nothing in them may act on the terminal.
class Findings {
 public:
  explicit Findings(std::FILE* out) : out_(out) {}
  void Ok(std::string_view text) { Line("ok: ", text); }
  void Note(std::string_view text) { Line("note: ", text); }
  void Problem(std::string_view text) {
    ++problems_;
    Line("problem: ", text);
  }
  int problems() const { return problems_; }
  void Line(std::string_view kind, std::string_view text) {
    std::string line(kind);
    line += platform::ControlsShown(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out_);
  }

 private:
  std::FILE* out_;
  int problems_ = 0;
};

std::string ErrnoText(int error) {
  return std::strerror(error);
}

bool EndsInSeparator(std::string_view path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

std::string AccountName(uid_t uid) {
  const passwd* account = getpwuid(uid);
  return account ? std::string(account->pw_name) : "uid " + std::to_string(uid);
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Milliseconds of the real-time clock now.
std::int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Seconds as milliseconds, any value taken as at most about 146 million years either way (as
// file times are), so that no product or difference overflows.
std::int64_t SecondsAsMs(std::int64_t seconds) {
  constexpr std::int64_t kFarthestS = (std::int64_t{1} << 62) / 1000;
  return std::clamp(seconds, -kFarthestS, kFarthestS) * 1000;
}

// "3 days", "5 h", "12 min", "40 s": a span of milliseconds in whole units.
std::string Span(std::int64_t ms) {
  const std::int64_t s = ms / 1000;
  if (s >= 2 * 86400) return std::to_string(s / 86400) + " days";
  if (s >= 2 * 3600) return std::to_string(s / 3600) + " h";
  if (s >= 120) return std::to_string(s / 60) + " min";
  return std::to_string(s) + " s";
}

// "written 3 days ago", or for a time after now "written 5 h in the future by this machine's
// clock". The times are subtracted as they are, before anything is cut to whole seconds.
std::string When(std::string_view verb, std::int64_t then_ms, std::int64_t now_ms) {
  if (then_ms > now_ms)
    return std::string(verb) + " " + Span(then_ms - now_ms) +
           " in the future by this machine's clock";
  return std::string(verb) + " " + Span(now_ms - then_ms) + " ago";
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// A directory named by the configuration: whether it can be entered and how the account may
// use it. The text is as given (with or without its separator); empty is the node directory.
bool DirectoryUsable(std::string_view dir, std::string* why) {
  const std::string shown = platform::DirectoryShown(dir);
  struct stat st;
  if (stat(platform::ShownPath(dir.empty() ? "." : dir).c_str(), &st) != 0) {
    *why = shown + ": " + ErrnoText(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = shown + ": not a directory";
    return false;
  }
  const auto saved = platform::CurrentDirectory();
  if (!platform::ChangeDirectory(dir.empty() ? "." : dir)) {
    *why = shown + ": cannot be entered: " + ErrnoText(errno);
    return false;
  }
  if (saved) platform::ChangeDirectory(*saved);
  return true;
}

// A file the door only reads: opened read-only, as the door opens it.
bool ReadableFile(std::string_view name, std::string* why) {
  platform::OpenFailure failure;
  if (platform::TextFile::Open(name, &failure)) return true;
  *why = failure.not_regular || failure.error_number == EISDIR ? "not a regular file"
                                                               : ErrnoText(failure.error_number);
  return false;
}

// What the lines of TARVELIN.CFG say that the other findings build on.
struct ConfigVerdict {
  bool drop_directory_usable = true;
  bool nodelist_directory_usable = true;
};

ConfigVerdict CheckDirectoryLines(Findings& f, const ProgramConfig& c) {
  ConfigVerdict v;
  // Line 2, or TARVELIN_DROP in its place: the drop-file directory.
  const std::string_view drop = c.QuickBbsPath.view();
  const std::string label = c.DropFromEnvironment
                                ? "TARVELIN_DROP (in place of TARVELIN.CFG line 2)"
                                : "TARVELIN.CFG line 2";
  std::string why;
  if (c.DropTooLong) {
    v.drop_directory_usable = false;
    f.Problem(label + ", the drop-file directory: longer than " +
              std::to_string(kDropDirectoryCapacity) +
              " characters: the door ends with 3; name it by a shorter path");
  } else if (drop.empty()) {
    f.Ok(label + ", the drop-file directory: empty, the node directory itself");
  } else if (!DirectoryUsable(drop, &why)) {
    v.drop_directory_usable = false;
    f.Problem(label + ", the drop-file directory " + Quoted(drop) + ": " + why);
  } else if (!EndsInSeparator(drop)) {
    f.Note(label + ", the drop-file directory " + Quoted(drop) +
           ": no final separator: visitor mode looks for " + std::string(drop) +
           "EXITINFO.BBS; write it as " + std::string(drop) + "/");
  } else {
    f.Ok(label + ", the drop-file directory: " + platform::DirectoryShown(drop));
  }
  // Line 3: the nodelist's directory.
  const std::string_view nl = c.NodelistPath.view();
  v.nodelist_directory_usable = false;
  if (nl.empty()) {
    v.nodelist_directory_usable = true;
    f.Ok("TARVELIN.CFG line 3, the nodelist's directory: empty, the node directory itself");
  } else if (!EndsInSeparator(nl)) {
    f.Problem("TARVELIN.CFG line 3, the nodelist's directory " + Quoted(nl) +
              ": no final separator: the door opens " + std::string(nl) +
              "QNL_DAT.BBS; write it as " + std::string(nl) + "/");
  } else if (!DirectoryUsable(nl, &why)) {
    f.Problem("TARVELIN.CFG line 3, the nodelist's directory " + Quoted(nl) + ": " + why +
              "; is the line typed right?");
  } else {
    v.nodelist_directory_usable = true;
    f.Ok("TARVELIN.CFG line 3, the nodelist's directory: " + platform::DirectoryShown(nl));
  }
  return v;
}

void CheckOtherLines(Findings& f, const ProgramConfig& c) {
  // Line 4: the node's character, as the session start takes it.
  const char node = c.NodeNumber;
  if (!doorkit::NodeCharacterNamesAFile(node)) {
    f.Note(std::string("TARVELIN.CFG line 4, the node's character ") + Quoted({&node, 1}) +
           ": names no DORINFO<n>.DEF (an empty line reads as CR, a missing one as \\x1a; a "
           "blank, ?, * and separators are no part of a name): only DOOR32.SYS and DOOR.SYS "
           "are read");
  } else {
    f.Ok(std::string("TARVELIN.CFG line 4, the node's character: ") + Quoted({&node, 1}) +
         ", the drop file DORINFO" + node + ".DEF");
  }
  f.Ok("TARVELIN.CFG line 5, the sysop's name (in the banner): " + Quoted(c.SysopName.view()));
  f.Ok("TARVELIN.CFG line 6, the BBS name (not used by the door): " + Quoted(c.BbsName.view()));
  f.Ok(std::string("TARVELIN.CFG line 7, the continue prompt: ") +
       (c.ContinuePrompt == 'Y' ? "Y: every result line asks \"Continue Search [Y/n]\""
                                : "not Y: no prompt after the result lines"));
  std::int32_t level = 0;
  if (!doorkit::WholeNumberValue(c.VisitorSecurity.view(), &level) || level < 0) {
    f.Note("TARVELIN.CFG line 8, the visitor security level " + Quoted(c.VisitorSecurity.view()) +
           ": not a number from 0 to 99: visitor mode would stop (a search is not affected)");
  } else {
    f.Ok("TARVELIN.CFG line 8, the visitor security level: at least " + std::to_string(level) +
         " for a verified visiting sysop");
  }
  for (std::size_t i = 0; i < 4; ++i) {
    f.Ok("TARVELIN.CFG line " + std::to_string(9 + i) + ", visitor flags " +
         static_cast<char>('A' + i) + ": " + Quoted(c.VisitorFlags[i].view()) +
         " (X sets a flag, n keeps it, anything else clears it)");
  }
}

// The nodelist that cannot be opened: why, and what mends it. A mistyped line 3 is mended
// there, not by compiling into the directory it names.
std::string NodelistOpenFailure(const std::string& path, const platform::OpenFailure& failure,
                                const ProgramConfig& c, bool line3_usable) {
  const int error = failure.error_number;
  std::string text = "the nodelist " + path + ": cannot be opened for reading by " +
                     AccountName(geteuid()) + ": " +
                     (failure.not_regular ? "not a regular file" : ErrnoText(error));
  if (!line3_usable) return text + "; mend TARVELIN.CFG line 3 first (above)";
  struct stat st;
  if (error == EACCES && stat(path.c_str(), &st) == 0) {
    return text + " (owner " + AccountName(st.st_uid) + ", mode " + ModeText(st.st_mode) +
           "); the door's account, " + AccountName(geteuid()) + ", must read it: chmod a+r " +
           path + " (as its owner or root)";
  }
  if (error == EACCES) {
    return text + ": a directory on its path cannot be entered by " + AccountName(geteuid());
  }
  if (error == ENOENT && !failure.not_regular) {
    return text + "; compile one with tarvelin-nlc -o " +
           platform::DirectoryShown(c.NodelistPath.view()) + " NODELIST.nnn";
  }
  return text;
}

void CheckCompileNote(Findings& f, const std::string& path, std::int64_t now_ms) {
  std::string error;
  const auto note = nodelist::ReadCompileNote(path, &error);
  if (!note) {
    f.Note("no compile note beside the nodelist (" + error +
           "): which lists it holds is not known");
    return;
  }
  f.Ok("the nodelist was " + When("compiled", SecondsAsMs(note->compiled), now_ms) + ", from " +
       std::to_string(note->lists.size()) + (note->lists.size() == 1 ? " list" : " lists"));
  for (const auto& list : note->lists) {
    std::string text =
        "compiled from " + list.name + ": " + std::to_string(list.systems) + " systems";
    const std::int64_t dated_ms = list.has_date() ? SecondsAsMs(list.DayTime()) : 0;
    if (list.has_date()) text += ", " + When("dated", dated_ms, now_ms);
    if (list.check == "mismatch") {
      f.Note(text + ", its CRC did not match its first line");
    } else {
      f.Ok(text + (list.check == "ok" ? ", CRC ok" : ""));
    }
    if (list.has_date() && now_ms - dated_ms > SecondsAsMs(35 * 86400))
      f.Note(list.name + " is more than five weeks old: has the nodelist feed stopped?");
  }
  for (const auto& skipped : note->skipped)
    if (skipped.newest)
      f.Note("the compiler left out " + skipped.name +
             ", which may be the newest list of its network, as it could not be read: callers "
             "search older lists; make it readable and compile again");
}

void CheckNodelist(Findings& f, const ProgramConfig& c, std::int64_t now_ms, bool line3_usable) {
  doorkit::Text255 name(c.NodelistPath.view());
  name.Append("QNL_DAT.BBS");
  const std::string path = platform::ShownPath(name.view());
  // Opened read-only, as the door opens it.
  platform::OpenFailure failure;
  auto file = platform::RecordFile::Open(name.view(), platform::Access::kReadOnly, &failure);
  if (!file) {
    f.Problem(NodelistOpenFailure(path, failure, c, line3_usable));
    return;
  }
  std::array<std::uint8_t, nodelist::kNotCompiledHeadSize> head{};
  auto got_read = file->ReadSome(head);
  auto size_read = file->Size();
  (void)file->Close();
  if (!got_read.ok() || !size_read.ok()) {
    const platform::IoFailure& why = !got_read.ok() ? got_read.failure() : size_read.failure();
    f.Problem("the nodelist " + path + ": " + why.reason + " (the door ends with " +
              std::to_string(why.io_error) + ")");
    return;
  }
  const std::size_t got = got_read.value();
  const std::uint64_t size = size_read.value();
  constexpr std::uint64_t kRecord = nodelist::nodelist_layout::kRecordSize;
  if (const auto what = nodelist::NotACompiledNodelist(std::span(head).first(got))) {
    f.Problem("the nodelist " + path + ": QNL_DAT.BBS " + *what);
    return;
  }
  if (size == 0) {
    f.Problem("the nodelist " + path +
              ": empty, it holds no systems; compile it with tarvelin-nlc");
    return;
  }
  if (size % kRecord != 0) {
    f.Problem("the nodelist " + path + ": " + std::to_string(size) +
              " bytes, no multiple of 125: not a compiled nodelist, or one cut short; compile it "
              "again with tarvelin-nlc");
    return;
  }
  f.Ok("the nodelist " + path + ": " + std::to_string(size / kRecord) + " systems, readable");
  CheckCompileNote(f, path, now_ms);
}

// The drop-file directory as the session start forms names in it.
std::string DropPrefix(const ProgramConfig& c) {
  std::string prefix(c.QuickBbsPath.view());
  if (!prefix.empty() && !EndsInSeparator(prefix)) prefix += '/';
  return prefix;
}

// The drop files present, their ages and which one a session would use, as the session start's
// own function weighed them. Whether any is there.
bool ListDropFiles(Findings& f, const doorkit::DropFilesSeen& seen, std::int64_t now_ms) {
  bool any = false;
  for (std::size_t i = 0; i < seen.files.size(); ++i) {
    const auto& file = seen.files[i];
    if (!file.present) continue;
    any = true;
    std::string text = "drop file " + platform::ShownPath(file.name);
    if (file.written_ms != INT64_MAX) text += ", " + When("written", file.written_ms, now_ms);
    if (static_cast<int>(i) == seen.used) {
      f.Ok(text + ": a session would use it");
    } else if (file.stale) {
      f.Note(text + ": stale (written more than 5 s before another), not used");
    } else {
      f.Note(text + ": not used, another comes first");
    }
  }
  return any;
}

void ExitInfoFound(Findings& f, const std::string& path, const doorkit::SessionFilesSeen& seen,
                   std::int64_t now_ms) {
  const doorkit::DropFileSeen& exitinfo = seen.weighed.exitinfo;
  switch (seen.exitinfo) {
    case doorkit::ExitInfoKind::kNone:
      f.Ok(
          "no EXITINFO.BBS in the drop-file directory: a search makes the caller's record in "
          "memory (visitor mode needs the file)");
      break;
    case doorkit::ExitInfoKind::kStale:
      f.Note("EXITINFO.BBS " + path +
             (exitinfo.written_ms != INT64_MAX ? ", " + When("written", exitinfo.written_ms, now_ms)
                                               : std::string()) +
             ": stale (written more than 5 s before the drop files), an earlier caller's, not "
             "used: a search makes the caller's record in memory, visitor mode stops");
      break;
    case doorkit::ExitInfoKind::kQuickBbs:
      f.Ok("EXITINFO.BBS " + path +
           ": the BBS's 644-byte layout, readable and writable (converted for the session and "
           "back)");
      break;
    case doorkit::ExitInfoKind::kDoorLayout:
      f.Ok("EXITINFO.BBS " + path + ": the door's layout, readable and writable");
      break;
  }
}

// EXITINFO.BBS alone, found and read by the session start's functions, where no drop file is
// there for the session start to get so far (nor one to make it stale).
void CheckExitInfoAlone(Findings& f, const std::string& prefix, std::int64_t now_ms) {
  const std::string name = prefix + "exitinfo.bbs";
  const std::string path = platform::ShownPath(prefix + "EXITINFO.BBS");
  try {
    doorkit::SessionFilesSeen seen;
    seen.exitinfo = doorkit::FindExitInfo(name);
    doorkit::LookAtExitInfo(name, seen.exitinfo);
    ExitInfoFound(f, path, seen, now_ms);
  } catch (const platform::ProgramEnd& end) {
    f.Problem("a session would end at once with exit " + std::to_string(end.code()) + ": " +
              end.reason());
  }
}

// The drop files and EXITINFO.BBS, weighed and read as the session start does, by its own
// functions: where they end the program, a session would end there too (a foreign EXITINFO.BBS
// link with the door's refusal, with or without a drop file beside it).
void CheckSessionFiles(Findings& f, const ProgramConfig& c, std::int64_t now_ms) {
  const std::string prefix = DropPrefix(c);
  const doorkit::DropFilesSeen weighed = doorkit::WeighDropFiles(prefix, c.NodeNumber);
  const bool any = ListDropFiles(f, weighed, now_ms);
  try {
    const doorkit::SessionFilesSeen seen =
        doorkit::LookAtSessionFiles(c.QuickBbsPath.view(), c.NodeNumber);
    ExitInfoFound(f, platform::ShownPath(prefix + "EXITINFO.BBS"), seen, now_ms);
  } catch (const platform::ProgramEnd& end) {
    const bool none =
        !any && weighed.exitinfo_refusal.empty() && end.code() == doorkit::kExitNoDorInfo;
    if (none && !doorkit::FileExists(prefix + "dorinfo*.def")) {
      f.Note("no drop file in " + platform::DirectoryShown(c.QuickBbsPath.view()) +
             " now: the BBS writes " +
             (doorkit::NodeCharacterNamesAFile(c.NodeNumber)
                  ? "DORINFO" + std::string(1, c.NodeNumber) + ".DEF, "
                  : std::string()) +
             "DOOR32.SYS or DOOR.SYS there when it starts the door");
      CheckExitInfoAlone(f, prefix, now_ms);
      return;
    }
    std::string text =
        "a session would end at once with exit " + std::to_string(end.code()) + ": " + end.reason();
    if (none) text += "; the DORINFO file there is for another node's character: is line 4 right?";
    f.Problem(text);
  }
}

void CheckOptionalFiles(Findings& f) {
  for (const char* name : {"Help.TXT", "Instruct.TXT", "Private.Nod"}) {
    if (!doorkit::FileExists(name)) {
      f.Ok(std::string(name) + (std::string_view(name) == "Private.Nod"
                                    ? ": none, no system is hidden"
                                    : ": none, the built-in text is used"));
      continue;
    }
    const std::string path = platform::ShownPath(name);
    std::string why;
    if (ReadableFile(name, &why)) {
      f.Ok(std::string(name) + " " + path + ": readable");
    } else {
      f.Problem(std::string(name) + " " + path + ": cannot be read: " + why);
    }
  }
}

// The node lock as a session would find it now, by the session's own functions, changing
// nothing.
void CheckLock(Findings& f, const ProgramConfig& c) {
  const std::string dir = platform::ShownPath(c.QuickBbsPath.empty() ? "." : c.QuickBbsPath.view());
  const platform::DirectoryLock lock = doorkit::LookAtNodeLock(c.QuickBbsPath.view());
  const std::string problem = doorkit::NodeLockProblem(lock);
  if (problem.empty()) {
    f.Ok("the node lock in " + dir + ": free");
  } else if (lock.state() == platform::DirectoryLock::State::kBusy) {
    f.Note("the node is in use now: " + problem +
           "; a caller who starts the door on this node before that door ends is refused "
           "(exit 5)");
  } else {
    f.Problem("the node lock: a session would end at once with exit 5: " + problem);
  }
}

// The log as the door appends to it: the same path and the same rule for links.
void CheckLog(Findings& f) {
  const char* log = std::getenv("TARVELIN_LOG");
  if (log == nullptr || *log == '\0') {
    f.Note(
        "TARVELIN_LOG is not set here: the door logs nothing (check the wrapper that starts "
        "it)");
    return;
  }
  std::string path = log;
  if (path[0] != '/') path = platform::DirectoryShown(path);
  const platform::AppendLook look = platform::LookAtAppend(path);
  constexpr std::string_view kNoLog = " (a session runs, but logs nothing)";
  if (look.problem.empty()) {
    f.Ok("the log " + path +
         (look.exists ? ": writable" : ": not there yet, its directory is writable"));
  } else if (!look.exists && !look.directory.empty()) {
    f.Note("the log " + path + ": cannot be created in " + look.directory + ": " + look.problem +
           std::string(kNoLog));
  } else {
    f.Note("the log " + path + ": cannot be written by " + AccountName(geteuid()) + ": " +
           look.problem + std::string(kNoLog));
  }
}

void CheckNode(Findings& f, std::int64_t now_ms) {
  int error = 0;
  const auto config = ReadConfig(&error);
  if (!config) {
    f.Problem("TARVELIN.CFG: not found in " + platform::DirectoryShown("") + ": " +
              ErrnoText(error) + "; run the door (and this check) in the node's directory");
    return;
  }
  const ConfigVerdict v = CheckDirectoryLines(f, *config);
  CheckOtherLines(f, *config);
  CheckNodelist(f, *config, now_ms, v.nodelist_directory_usable);
  if (v.drop_directory_usable) CheckSessionFiles(f, *config, now_ms);
  CheckOptionalFiles(f);
  if (v.drop_directory_usable) CheckLock(f, *config);
}

}  // namespace

bool IsCheckRequest(const std::vector<std::string>& params) {
  return (params.size() == 1 || params.size() == 2) && params[0] == "--check";
}

int RunCheck(const std::vector<std::string>& params, std::FILE* out) {
  Findings f(out);
  const std::int64_t now_ms = NowMs();
  if (params.size() == 2 && chdir(params[1].c_str()) != 0) {
    f.Problem("the node directory " + params[1] + ": " + ErrnoText(errno));
  } else {
    f.Ok("the node directory " + platform::DirectoryShown("") + ", checked as " +
         AccountName(geteuid()));
    try {
      CheckNode(f, now_ms);
      CheckLog(f);
    } catch (const platform::ProgramEnd& end) {
      f.Problem("the check could not finish: " + end.reason());
    }
  }
  f.Line("", f.problems() == 0
                 ? "a caller's session would start"
                 : "a caller's session would not start: " + std::to_string(f.problems()) +
                       (f.problems() == 1 ? " problem" : " problems") + " above");
  std::fflush(out);
  return f.problems() == 0 ? 0 : 1;
}

}  // namespace tarvelin::app
