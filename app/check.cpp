#include "app/check.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "app/config.h"
#include "doorkit/helpers.h"
#include "doorkit/kit.h"
#include "doorkit/node_lock.h"
#include "doorkit/session_start.h"
#include "nodelist/compile_note.h"
#include "nodelist/nodelist.h"
#include "platform/end_report.h"
#include "platform/files/dos_file.h"
#include "platform/program_end.h"

namespace tarvelin::app {

namespace {

// The check's findings: "ok", "note" (worth knowing, no obstacle) and "problem" (a session
// would not start, or a part of it would fail).
class Findings {
 public:
  explicit Findings(std::FILE* out) : out_(out) {}
  void Ok(std::string_view text) { Line("ok", text); }
  void Note(std::string_view text) { Line("note", text); }
  void Problem(std::string_view text) {
    ++problems_;
    Line("problem", text);
  }
  int problems() const { return problems_; }

 private:
  void Line(std::string_view kind, std::string_view text) {
    std::string line(kind);
    line += ": ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out_);
  }
  std::FILE* out_;
  int problems_ = 0;
};

std::string ErrnoText(int error) {
  return std::strerror(error);
}

bool EndsInSeparator(std::string_view path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// "3 days", "5 h", "12 min", "40 s": how long ago a time (seconds since the epoch) was.
std::string Age(std::int64_t then, std::int64_t now) {
  const std::int64_t s = now > then ? now - then : 0;
  if (s >= 2 * 86400) return std::to_string(s / 86400) + " days";
  if (s >= 2 * 3600) return std::to_string(s / 3600) + " h";
  if (s >= 120) return std::to_string(s / 60) + " min";
  return std::to_string(s) + " s";
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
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
bool ReadableFile(const std::string& path, std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = ErrnoText(errno);
    return false;
  }
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!regular) *why = "not a regular file";
  return regular;
}

void CheckConfigLines(Findings& f, const ProgramConfig& c) {
  // Line 2: the drop-file directory.
  const std::string_view drop = c.QuickBbsPath.view();
  std::string why;
  if (drop.empty()) {
    f.Ok("TARVELIN.CFG line 2, the drop-file directory: empty, the node directory itself");
  } else if (!DirectoryUsable(drop, &why)) {
    f.Problem("TARVELIN.CFG line 2, the drop-file directory " + Quoted(drop) + ": " + why);
  } else if (!EndsInSeparator(drop)) {
    f.Note("TARVELIN.CFG line 2, the drop-file directory " + Quoted(drop) +
           ": no final separator: visitor mode looks for " + std::string(drop) +
           "EXITINFO.BBS; write it as " + std::string(drop) + "/");
  } else {
    f.Ok("TARVELIN.CFG line 2, the drop-file directory: " + platform::DirectoryShown(drop));
  }
  // Line 3: the nodelist's directory.
  const std::string_view nl = c.NodelistPath.view();
  if (nl.empty()) {
    f.Ok("TARVELIN.CFG line 3, the nodelist's directory: empty, the node directory itself");
  } else if (!EndsInSeparator(nl)) {
    f.Problem("TARVELIN.CFG line 3, the nodelist's directory " + Quoted(nl) +
              ": no final separator: the door opens " + std::string(nl) +
              "QNL_DAT.BBS; write it as " + std::string(nl) + "/");
  } else if (!DirectoryUsable(nl, &why)) {
    f.Problem("TARVELIN.CFG line 3, the nodelist's directory " + Quoted(nl) + ": " + why);
  } else {
    f.Ok("TARVELIN.CFG line 3, the nodelist's directory: " + platform::DirectoryShown(nl));
  }
  // Line 4: the node's character.
  const char node = c.NodeNumber;
  if (node == 26 || node == ' ') {
    f.Problem("TARVELIN.CFG line 4, the node's character: missing: it names DORINFO<n>.DEF");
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

void CheckNodelist(Findings& f, const ProgramConfig& c, std::int64_t now) {
  doorkit::Text255 name(c.NodelistPath.view());
  name.Append("QNL_DAT.BBS");
  const std::string path = platform::ShownPath(name.view());
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    f.Problem("the nodelist " + path + ": cannot be opened for reading: " + ErrnoText(errno) +
              "; compile one with tarvelin-nlc -o " +
              platform::DirectoryShown(c.NodelistPath.view()) + " NODELIST.nnn");
    return;
  }
  struct stat st;
  std::array<std::uint8_t, nodelist::kNotCompiledHeadSize> head{};
  ssize_t got = 0;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    f.Problem("the nodelist " + path + ": not a regular file");
    return;
  }
  got = read(fd, head.data(), head.size());
  close(fd);
  if (got < 0) got = 0;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  constexpr std::uint64_t kRecord = nodelist::nodelist_layout::kRecordSize;
  if (const auto what = nodelist::NotACompiledNodelist(
          std::span<const std::uint8_t>(head.data(), static_cast<std::size_t>(got)))) {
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
  std::string error;
  const auto note = nodelist::ReadCompileNote(path, &error);
  if (!note) {
    f.Note("no compile note beside the nodelist (" + error +
           "): which lists it holds is not known");
    return;
  }
  f.Ok("the nodelist was compiled " + Age(note->compiled, now) + " ago, from " +
       std::to_string(note->lists.size()) + (note->lists.size() == 1 ? " list" : " lists"));
  for (const auto& list : note->lists) {
    std::string text =
        "compiled from " + list.name + ": " + std::to_string(list.systems) + " systems";
    if (list.has_date()) text += ", dated " + Age(list.DayTime(), now) + " ago";
    if (list.check == "mismatch") {
      f.Note(text + ", its CRC did not match its first line");
    } else {
      f.Ok(text + (list.check == "ok" ? ", CRC ok" : ""));
    }
    if (list.has_date() && now - list.DayTime() > 35 * 86400)
      f.Note(list.name + " is more than five weeks old: has the nodelist feed stopped?");
  }
  for (const auto& skipped : note->skipped)
    if (skipped.newest)
      f.Note("the compiler left out " + skipped.name +
             ", which may be the newest list of its network, as it could not be read: callers "
             "search older lists; make it readable and compile again");
}

void CheckDropFiles(Findings& f, const ProgramConfig& c, std::int64_t now_ms) {
  std::string prefix(c.QuickBbsPath.view());
  if (!prefix.empty() && !EndsInSeparator(prefix)) prefix += '/';
  const doorkit::DropFilesSeen seen = doorkit::WeighDropFiles(prefix, c.NodeNumber);
  bool any = false;
  for (std::size_t i = 0; i < seen.files.size(); ++i) {
    const auto& file = seen.files[i];
    if (!file.present) continue;
    any = true;
    std::string text = "drop file " + platform::ShownPath(file.name);
    if (file.written_ms != INT64_MAX)
      text += ", written " + Age(file.written_ms / 1000, now_ms / 1000) + " ago";
    if (static_cast<int>(i) == seen.used) {
      f.Ok(text + ": a session would use it");
    } else if (file.stale) {
      f.Note(text + ": stale (written more than 5 s before another), not used");
    } else {
      f.Note(text + ": not used, another comes first");
    }
  }
  if (!any) {
    f.Note("no drop file in " + platform::DirectoryShown(c.QuickBbsPath.view()) +
           " now: the BBS writes DORINFO" + c.NodeNumber +
           ".DEF, DOOR32.SYS or DOOR.SYS there when it starts the door");
  }
  const std::string exitinfo = platform::ShownPath(prefix + "EXITINFO.BBS");
  if (access(exitinfo.c_str(), F_OK) == 0) {
    if (access(exitinfo.c_str(), R_OK | W_OK) == 0) {
      f.Ok("EXITINFO.BBS " + exitinfo + ": readable and writable");
    } else {
      f.Problem("EXITINFO.BBS " + exitinfo +
                ": the door must read and write it: " + ErrnoText(errno));
    }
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
    if (ReadableFile(path, &why)) {
      f.Ok(std::string(name) + " " + path + ": readable");
    } else {
      f.Problem(std::string(name) + " " + path + ": cannot be read: " + why);
    }
  }
}

void CheckLock(Findings& f, const ProgramConfig& c) {
  const std::string dir = platform::ShownPath(c.QuickBbsPath.empty() ? "." : c.QuickBbsPath.view());
  std::string lock_file = dir;
  if (!lock_file.empty() && lock_file.back() != '/') lock_file += '/';
  lock_file += doorkit::NodeLock::kFileName;
  // The lock is tried on what exists, without creating anything: the lock file, or the
  // directory where the door would lock when it cannot create the file.
  const bool have_file = access(lock_file.c_str(), F_OK) == 0;
  if (!have_file && access(dir.c_str(), W_OK) != 0) {
    f.Note("the node lock: " + dir +
           " is not writable for this account, the door locks the "
           "directory itself");
  }
  const int fd = open(have_file ? lock_file.c_str() : dir.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    f.Problem("the node lock: " + (have_file ? lock_file : dir) + ": " + ErrnoText(errno));
    return;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
    f.Ok("the node lock in " + dir + ": free");
  } else if (errno == EWOULDBLOCK) {
    f.Note("the node lock in " + dir + ": held: a door is running on this node now");
  } else {
    f.Note("the node lock in " + dir + ": this file system has no locks (" + ErrnoText(errno) +
           "): the door runs unlocked there");
  }
  close(fd);
}

void CheckLog(Findings& f) {
  const char* log = std::getenv("TARVELIN_LOG");
  if (log == nullptr || *log == '\0') {
    f.Note(
        "TARVELIN_LOG is not set here: the door logs nothing (check the wrapper that starts "
        "it)");
    return;
  }
  const std::string path = platform::ShownPath(log);
  if (access(path.c_str(), F_OK) == 0) {
    if (access(path.c_str(), W_OK) == 0) {
      f.Ok("the log " + path + ": writable");
    } else {
      f.Note("the log " + path + ": not writable for this account: " + ErrnoText(errno) +
             " (a session runs, but logs nothing)");
    }
    return;
  }
  std::string dir = path.substr(0, path.rfind('/') + 1);
  if (access(dir.c_str(), W_OK | X_OK) == 0) {
    f.Ok("the log " + path + ": not there yet, its directory is writable");
  } else {
    f.Note("the log " + path + ": cannot be created in " + dir + ": " + ErrnoText(errno) +
           " (a session runs, but logs nothing)");
  }
}

}  // namespace

bool IsCheckRequest(const std::vector<std::string>& params) {
  return (params.size() == 1 || params.size() == 2) && params[0] == "--check";
}

int RunCheck(const std::vector<std::string>& params, std::FILE* out) {
  Findings f(out);
  const std::time_t now = std::time(nullptr);
  if (params.size() == 2 && chdir(params[1].c_str()) != 0) {
    f.Problem("the node directory " + params[1] + ": " + ErrnoText(errno));
  } else {
    const passwd* account = getpwuid(geteuid());
    f.Ok("the node directory " + platform::DirectoryShown("") + ", checked as " +
         (account ? std::string(account->pw_name) : "uid " + std::to_string(geteuid())));
    try {
      int error = 0;
      const auto config = ReadConfig(&error);
      if (!config) {
        f.Problem("TARVELIN.CFG: not found in " + platform::DirectoryShown("") + ": " +
                  ErrnoText(error) + "; run the door (and this check) in the node's directory");
      } else {
        CheckConfigLines(f, *config);
        CheckNodelist(f, *config, now);
        CheckDropFiles(f, *config, static_cast<std::int64_t>(now) * 1000);
        CheckOptionalFiles(f);
        CheckLock(f, *config);
      }
      CheckLog(f);
    } catch (const platform::ProgramEnd& end) {
      f.Problem("the check could not finish: " + end.reason());
    }
  }
  const std::string last =
      f.problems() == 0 ? "a caller's session would start\n"
                        : "a caller's session would not start: " + std::to_string(f.problems()) +
                              (f.problems() == 1 ? " problem" : " problems") + " above\n";
  std::fwrite(last.data(), 1, last.size(), out);
  std::fflush(out);
  return f.problems() == 0 ? 0 : 1;
}

}  // namespace tarvelin::app
