#include "tools/nlc/input_files.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/ascii.h"
#include "tools/nlc/nlc_messages.h"
#include "tools/nlc/nodediff.h"

namespace tarvelin::nlc {

namespace {

std::string SystemError(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// How many lines the survey looks at: enough for a nodediff's first commands.
constexpr std::size_t kSurveyLines = 64;

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Why libarchive stopped: its own words where it has any (it has none for some truncated
// headers), else the format it was reading.
std::string ArchiveReason(archive* a) {
  if (const char* text = archive_error_string(a); text && *text) return text;
  const char* format = archive_format_name(a);
  return std::string(format && *format ? format : "archive") + ": cut short or damaged";
}

std::string BrokenArchive(archive* a) {
  return "broken archive (" + ArchiveReason(a) + ")";
}

// Opens a regular file for reading: a directory, a FIFO or a device is refused, since every
// input is read twice (once to see what it is) and must never be waited on.
int OpenRegularFile(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = SystemError("cannot read");
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool dir = S_ISDIR(st.st_mode);
    ::close(fd);
    *error = dir ? "cannot read: Is a directory" : "cannot read: not a regular file";
    return -1;
  }
  return fd;
}

class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  std::ptrdiff_t Read(char* buf, std::size_t size) override {
    while (true) {
      const ssize_t n = ::read(fd_, buf, size);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      error_ = SystemError("cannot read");
      return -1;
    }
  }

 private:
  int fd_;
};

class ArchiveMemberSource : public ByteSource {
 public:
  explicit ArchiveMemberSource(archive* a) : a_(a) {}
  std::ptrdiff_t Read(char* buf, std::size_t size) override {
    const la_ssize_t n = archive_read_data(a_, buf, size);
    if (n >= 0) return n;
    error_ = "cannot unpack: " + ArchiveReason(a_);
    return -1;
  }

 private:
  archive* a_;
};

// An archive reader over an open file, for the formats that carry their own compression: no
// stream filters, which libarchive may hand to external programs, so the input never chooses
// a program to run.
ArchivePtr OpenArchive(int fd) {
  ArchivePtr a(archive_read_new());
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  if (archive_read_open_fd(a.get(), fd, 64 * 1024) != ARCHIVE_OK) return nullptr;
  return a;
}

bool IsNodelistKeyword(std::string_view word) {
  static constexpr std::string_view kWords[] = {"",    "Zone", "Region", "Host", "Hub",
                                                "Pvt", "Hold", "Down",   "Boss", "Point"};
  for (std::string_view k : kWords)
    if (platform::EqualIgnoringCase(word, k)) return true;
  return false;
}

SurveyedText Survey(TextRef ref, ByteSource& source) {
  SurveyedText text;
  text.ref = std::move(ref);
  const std::vector<std::string> lines = FirstLines(source, kSurveyLines);
  text.kind = KindOfText(lines);
  if (!lines.empty()) text.first_line = lines.front();
  if (text.kind == TextKind::kDiff) text.diff_to = DiffEndsOf(lines)->to;
  return text;
}

class OpenFileText : public OpenText {
 public:
  explicit OpenFileText(int fd, std::uint64_t max_bytes)
      : fd_(fd), source_(fd), reader_(source_, max_bytes) {}
  LineReader& lines() override { return reader_; }

 private:
  Fd fd_;
  FileSource source_;
  LineReader reader_;
};

}  // namespace

// An archive open at a place among its entries: next is the index of the header read next.
struct ArchiveCache::Cursor {
  Fd fd;
  ArchivePtr archive;
  int next = 0;
};

ArchiveCache::ArchiveCache() = default;
ArchiveCache::~ArchiveCache() = default;

std::unique_ptr<ArchiveCache::Cursor> ArchiveCache::Take(const std::string& path, int member) {
  auto best = idle_.end();
  for (auto it = idle_.begin(); it != idle_.end(); ++it)
    if (it->first == path && it->second->next <= member &&
        (best == idle_.end() || it->second->next > best->second->next))
      best = it;
  if (best == idle_.end()) return nullptr;
  std::unique_ptr<Cursor> cursor = std::move(best->second);
  idle_.erase(best);
  return cursor;
}

void ArchiveCache::Give(const std::string& path, std::unique_ptr<Cursor> cursor) {
  if (idle_.size() >= kIdleCursors) idle_.erase(idle_.begin());
  idle_.emplace_back(path, std::move(cursor));
}

namespace {

// A member being read; the archive goes back to the cache when done with, for the members
// after it. One whose data could not be unpacked is closed instead.
class OpenMemberText : public OpenText {
 public:
  OpenMemberText(std::unique_ptr<ArchiveCache::Cursor> cursor, std::string path,
                 ArchiveCache* cache, std::uint64_t max_bytes)
      : cursor_(std::move(cursor)),
        path_(std::move(path)),
        cache_(cache),
        source_(cursor_->archive.get()),
        reader_(source_, max_bytes) {}
  ~OpenMemberText() override {
    if (cache_ && source_.error().empty()) cache_->Give(path_, std::move(cursor_));
  }
  LineReader& lines() override { return reader_; }

 private:
  std::unique_ptr<ArchiveCache::Cursor> cursor_;
  std::string path_;
  ArchiveCache* cache_;
  ArchiveMemberSource source_;
  LineReader reader_;
};

}  // namespace

std::string BaseNameOf(std::string_view name) {
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  std::string base(name.substr(0, name.find('.')));
  for (char& c : base) c = platform::AsciiUpper(c);
  return base;
}

TextKind KindOfText(const std::vector<std::string>& first_lines) {
  if (DiffEndsOf(first_lines)) return TextKind::kDiff;
  for (const std::string& line : first_lines) {
    const std::string_view text = platform::TrimBlanks(line);
    if (text.empty()) continue;
    if (text.front() == ';') return TextKind::kList;
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return TextKind::kOther;
    return IsNodelistKeyword(platform::TrimBlanks(text.substr(0, comma))) ? TextKind::kList
                                                                          : TextKind::kOther;
  }
  return TextKind::kOther;
}

bool SurveyInput(const std::string& path, std::vector<SurveyedText>* texts, std::string* error) {
  Fd fd(OpenRegularFile(path, error));
  if (fd.get() < 0) return false;

  ArchivePtr a = OpenArchive(fd.get());
  bool is_archive = a != nullptr;
  std::vector<SurveyedText> found;
  if (a) {
    archive_entry* entry = nullptr;
    for (int index = 0;; ++index) {
      const int r = archive_read_next_header(a.get(), &entry);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) {
        // A text file gets this far with no format bidding for it.
        if (index == 0 && archive_format(a.get()) == 0) {
          is_archive = false;
          break;
        }
        *error = BrokenArchive(a.get());
        return false;
      }
      if (index >= kMaxArchiveMembers) {
        *error = "more than " + std::to_string(kMaxArchiveMembers) +
                 " members, far more than a nodelist archive holds; not read";
        return false;
      }
      if (archive_entry_filetype(entry) != AE_IFREG) continue;
      const char* name = archive_entry_pathname(entry);
      TextRef ref;
      ref.path = path;
      ref.member = index;
      ref.member_name = name ? name : "?";
      ref.label = path + ":" + Cut(ref.member_name);
      ref.base_name = BaseNameOf(ref.member_name);
      ArchiveMemberSource source(a.get());
      found.push_back(Survey(std::move(ref), source));
      if (!source.error().empty()) {
        *error = "broken archive (" + Cut(found.back().ref.member_name) + ": " +
                 ArchiveReason(a.get()) + ")";
        return false;
      }
    }
  }
  if (is_archive && found.empty() && archive_file_count(a.get()) == 0) {
    // A signature and nothing after it: what a transfer cut short leaves.
    const char* format = archive_format_name(a.get());
    *error = "broken archive (" + std::string(format ? format : "archive") + ": no member in it)";
    return false;
  }
  if (!is_archive) {
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
      *error = SystemError("cannot read");
      return false;
    }
    TextRef ref;
    ref.path = path;
    ref.label = path;
    ref.base_name = BaseNameOf(path);
    FileSource source(fd.get());
    found.clear();
    found.push_back(Survey(std::move(ref), source));
    // A plain file was named by the sysop: it is compiled as a nodelist whatever it begins with.
    if (found.back().kind == TextKind::kOther) found.back().kind = TextKind::kList;
  }
  for (auto& t : found) texts->push_back(std::move(t));
  return true;
}

std::unique_ptr<OpenText> OpenTextForReading(const TextRef& ref, std::uint64_t max_bytes,
                                             std::string* error, ArchiveCache* cache) {
  if (ref.member < 0) {
    const int fd = OpenRegularFile(ref.path, error);
    if (fd < 0) return nullptr;
    return std::make_unique<OpenFileText>(fd, max_bytes);
  }
  std::unique_ptr<ArchiveCache::Cursor> cursor =
      cache ? cache->Take(ref.path, ref.member) : nullptr;
  if (!cursor) {
    const int fd = OpenRegularFile(ref.path, error);
    if (fd < 0) return nullptr;
    cursor.reset(new ArchiveCache::Cursor{Fd(fd), nullptr, 0});
    cursor->archive = OpenArchive(cursor->fd.get());
    if (!cursor->archive) {
      *error = "broken archive (it no longer opens as one)";
      return nullptr;
    }
  }
  archive_entry* entry = nullptr;
  for (; cursor->next <= ref.member; ++cursor->next) {
    if (archive_read_next_header(cursor->archive.get(), &entry) < ARCHIVE_WARN) {
      *error = BrokenArchive(cursor->archive.get());
      return nullptr;
    }
  }
  return std::make_unique<OpenMemberText>(std::move(cursor), ref.path, cache, max_bytes);
}

bool ReadFileBytes(const std::string& path, std::string* contents, std::string* error) {
  Fd fd(OpenRegularFile(path, error));
  if (fd.get() < 0) return false;
  contents->clear();
  FileSource source(fd.get());
  char buf[65536];
  while (true) {
    const std::ptrdiff_t n = source.Read(buf, sizeof buf);
    if (n < 0) {
      *error = source.error();
      return false;
    }
    if (n == 0) return true;
    contents->append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace tarvelin::nlc
