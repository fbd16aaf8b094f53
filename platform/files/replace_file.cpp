#include "platform/files/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/ascii.h"
#include "platform/end_report.h"
#include "platform/files/fault_hook.h"
#include "platform/files/io_error.h"
#include "platform/files/own_link.h"

namespace tarvelin::platform {

namespace {

// Every this many bytes written, the disk is asked to start writing them out, so a large file
// goes to disk while the rest is still being made and the flush in Commit has little left to
// wait for.
constexpr std::uint64_t kWritebackStep = 4 * 1024 * 1024;
constexpr int kNameAttempts = 100;  // temporary names tried before giving up

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that path names once the symbolic links in its place are followed (own_link.h); a
// link that points nowhere gives the name it points to. nullopt with errno ELOOP for a circle
// of links, and with *foreign_link set to a link of another account met on the way.
std::optional<std::string> FollowLinks(std::string path, std::string* foreign_link = nullptr) {
  switch (FollowOwnLinks(&path)) {
    case LinkFollow::kFollowed:
      return path;
    case LinkFollow::kForeignLink:
      if (foreign_link) *foreign_link = path;
      errno = EACCES;
      return std::nullopt;
    case LinkFollow::kLoop:
      break;
  }
  errno = ELOOP;
  return std::nullopt;
}

// Six letters or digits for a temporary name, from the kernel's random source (a clock and
// counter mix where that fails): names are tried with O_EXCL, so they need not be secret,
// only unlikely to collide with another writer's.
std::string RandomSuffix() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[6];
  if (::getrandom(raw, sizeof raw, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof raw)) {
    static unsigned counter = 0;
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long mix = static_cast<unsigned long>(ts.tv_nsec) ^
                        (static_cast<unsigned long>(::getpid()) << 16) ^ (++counter * 2654435761u);
    for (auto& b : raw) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ul + 1442695040888963407ul;
      b ^= static_cast<unsigned char>(mix >> 33);
    }
  }
  std::string out;
  for (unsigned char b : raw) out.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return out;
}

// The temporaries of the replacements under way, for a signal handler to remove: fixed slots,
// changed only with every signal blocked, so the handler never sees a half-written one.
constexpr int kSignalSlots = 8;
char g_slot_paths[kSignalSlots][PATH_MAX];
volatile sig_atomic_t g_slot_used[kSignalSlots];

class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Called with signals blocked.
int RegisterTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSignalSlots; ++i) {
    if (g_slot_used[i]) continue;
    std::memcpy(g_slot_paths[i], path.c_str(), path.size() + 1);
    g_slot_used[i] = 1;
    return i;
  }
  return -1;
}

void UnregisterTemporary(int slot) {
  if (slot < 0) return;
  SignalsBlocked blocked;
  g_slot_used[slot] = 0;
}

extern "C" void RemoveTemporariesAndEnd(int signal_number) {
  const int saved = errno;
  for (int i = 0; i < kSignalSlots; ++i)
    if (g_slot_used[i]) ::unlink(g_slot_paths[i]);
  // The default action once this handler returns (the signal is blocked until then).
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  errno = saved;
}

// ".NAME.tmpXXXXXX" for the file name base, in any letter case.
bool IsTemporaryNameOf(std::string_view name, std::string_view base) {
  constexpr std::string_view kMark = ".tmp";
  constexpr std::size_t kUnique = 6;
  if (name.size() != 1 + base.size() + kMark.size() + kUnique || name[0] != '.') return false;
  if (!EqualIgnoringCase(name.substr(1, base.size()), base)) return false;
  if (name.substr(1 + base.size(), kMark.size()) != kMark) return false;
  for (const char c : name.substr(name.size() - kUnique)) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

// Takes the writer's lock on a temporary just created. A remover that found it in the moment
// before may have taken it for abandoned and removed it: then the name no longer leads to
// this file, and the caller tries another.
bool LockAsWriter(int fd, const std::string& name) {
  int rc;
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  struct stat held, named;
  if (::fstat(fd, &held) != 0) return false;
  if (::lstat(name.c_str(), &named) != 0) return false;
  // Where the file system has no locks, the file is still ours: the name leads to it.
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

std::string ReplaceFailure::Message() const {
  std::string what;
  switch (step) {
    case Step::kCreate:
      what = "cannot create a temporary file in " + temporary;
      break;
    case Step::kWrite:
    case Step::kClose:
      what = "cannot write " + temporary;
      break;
    case Step::kSetMode:
      what = "cannot set the mode of " + temporary;
      break;
    case Step::kFlush:
      what = "cannot flush " + temporary;
      break;
    case Step::kRename:
      what = "cannot rename " + temporary + " to " + target;
      break;
    case Step::kForeignLink:
      return ForeignLinkText(target) + ", nothing written through it";
  }
  return what + ": " + std::strerror(error_number);
}

int ReplaceFailure::IoErrorNumber() const {
  return step == Step::kCreate || step == Step::kForeignLink ? IoErrorForOpen(error_number)
                                                             : IoErrorForWrite(error_number);
}

std::optional<FileReplacement> FileReplacement::Begin(const std::string& path,
                                                      ReplaceFailure* failure, std::size_t block) {
  std::string foreign;
  std::optional<std::string> target = FollowLinks(path, &foreign);
  const std::string dir = DirectoryOf(target ? *target : path);
  auto fail = [&] {
    *failure = ReplaceFailure{ReplaceFailure::Step::kCreate, errno, target ? *target : path, dir};
    return std::nullopt;
  };
  if (!foreign.empty()) {
    *failure = ReplaceFailure{ReplaceFailure::Step::kForeignLink, EACCES, foreign, dir};
    return std::nullopt;
  }
  if (!target) return fail();
  const std::string prefix = (dir == "." && target->find('/') == std::string::npos)
                                 ? std::string()
                                 : (dir == "/" ? dir : dir + "/");
  const std::string stem = prefix + "." + BaseOf(*target) + ".tmp";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = stem + RandomSuffix();
    if (FaultInjected("create")) return fail();
    // 0666 less the umask, as for any new file; an existing file's mode is set at the commit.
    // Made and registered with signals held back, so that no signal finds the file made and
    // not yet known to its handler.
    int fd, slot = -1;
    {
      SignalsBlocked blocked;
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) slot = RegisterTemporary(name);
    }
    if (fd >= 0 && LockAsWriter(fd, name))
      return FileReplacement(fd, slot, dir, std::move(*target), std::move(name), block);
    if (fd >= 0) {
      UnregisterTemporary(slot);
      ::close(fd);
      continue;
    }
    if (errno != EEXIST) return fail();
  }
  return fail();
}

FileReplacement::FileReplacement(int fd, int signal_slot, std::string dir, std::string target,
                                 std::string temporary, std::size_t block)
    : fd_(fd),
      signal_slot_(signal_slot),
      block_(block > 0 ? block : kDefaultBlock),
      dir_(std::move(dir)),
      target_(std::move(target)),
      temporary_(std::move(temporary)) {
  pending_.reserve(block_);
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      signal_slot_(std::exchange(other.signal_slot_, -1)),
      block_(other.block_),
      dir_(std::move(other.dir_)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      pending_(std::move(other.pending_)),
      written_(other.written_),
      writeback_from_(other.writeback_from_),
      failed_(std::exchange(other.failed_, std::nullopt)),
      prepared_(std::exchange(other.prepared_, false)),
      mode_(other.mode_) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    Abort();
    fd_ = std::exchange(other.fd_, -1);
    signal_slot_ = std::exchange(other.signal_slot_, -1);
    block_ = other.block_;
    dir_ = std::move(other.dir_);
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, std::string());
    pending_ = std::move(other.pending_);
    written_ = other.written_;
    writeback_from_ = other.writeback_from_;
    failed_ = std::exchange(other.failed_, std::nullopt);
    prepared_ = std::exchange(other.prepared_, false);
    mode_ = other.mode_;
  }
  return *this;
}

FileReplacement::~FileReplacement() {
  Abort();
}

void FileReplacement::Abort() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  UnregisterTemporary(std::exchange(signal_slot_, -1));
  temporary_.clear();
  pending_.clear();
  prepared_ = false;
}

bool FileReplacement::Fail(ReplaceFailure::Step step, ReplaceFailure* failure) {
  if (!failed_) failed_ = ReplaceFailure{step, errno, target_, temporary_};
  *failure = *failed_;
  Abort();
  return false;
}

bool FileReplacement::WriteOut(const char* data, std::size_t size, ReplaceFailure* failure) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = FaultInjected("write") ? -1 : ::write(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return Fail(ReplaceFailure::Step::kWrite, failure);
    }
    done += static_cast<std::size_t>(n);
  }
  written_ += size;
  if (written_ - writeback_from_ >= kWritebackStep) {
    // Only a start: the fsync in Commit still waits for every byte and reports any failure.
    ::sync_file_range(fd_, static_cast<off_t>(writeback_from_),
                      static_cast<off_t>(written_ - writeback_from_), SYNC_FILE_RANGE_WRITE);
    writeback_from_ = written_;
  }
  return true;
}

bool FileReplacement::Write(std::string_view bytes, ReplaceFailure* failure) {
  if (fd_ < 0) {
    errno = EBADF;  // aborted or committed before
    return Fail(ReplaceFailure::Step::kWrite, failure);
  }
  // Whole blocks only, each at a multiple of the block: what is gathered is topped up to a
  // block, whole blocks of the rest go straight out, the remainder is gathered.
  while (!bytes.empty()) {
    if (pending_.empty() && bytes.size() >= block_) {
      const std::size_t whole = bytes.size() - bytes.size() % block_;
      if (!WriteOut(bytes.data(), whole, failure)) return false;
      bytes.remove_prefix(whole);
      continue;
    }
    const std::size_t take = std::min(block_ - pending_.size(), bytes.size());
    pending_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (pending_.size() == block_) {
      if (!WriteOut(pending_.data(), pending_.size(), failure)) return false;
      pending_.clear();
    }
  }
  return true;
}

bool FileReplacement::Write(std::span<const std::uint8_t> bytes, ReplaceFailure* failure) {
  return Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
               failure);
}

bool FileReplacement::Prepare(ReplaceFailure* failure) {
  using Step = ReplaceFailure::Step;
  if (prepared_) return true;
  if (fd_ < 0) {
    errno = EBADF;  // aborted or committed before
    return Fail(Step::kWrite, failure);
  }
  if (!WriteOut(pending_.data(), pending_.size(), failure)) return false;
  pending_.clear();

  // The old file as it is now: a name made a link since Begin is not followed for it.
  struct stat old_st;
  const bool old_file = ::lstat(target_.c_str(), &old_st) == 0 && S_ISREG(old_st.st_mode);
  if (old_file) {
    // The owner first: changing it clears the set-id bits, which the mode then sets again.
    if (::fchown(fd_, old_st.st_uid, old_st.st_gid) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(fd_, static_cast<uid_t>(-1), old_st.st_gid);
    }
  }
  if (old_file || mode_) {
    const mode_t mode = mode_ ? *mode_ : old_st.st_mode & 07777;
    if (FaultInjected("fchmod") || ::fchmod(fd_, mode) != 0) return Fail(Step::kSetMode, failure);
  }
  if (FaultInjected("fsync") || ::fsync(fd_) != 0) return Fail(Step::kFlush, failure);
  const int fd = std::exchange(fd_, -1);
  if (FaultInjected("close")) {
    const int error_number = errno;
    ::close(fd);
    errno = error_number;
    return Fail(Step::kClose, failure);
  }
  if (::close(fd) != 0) return Fail(Step::kClose, failure);
  prepared_ = true;
  return true;
}

bool FileReplacement::Commit(ReplaceFailure* failure) {
  using Step = ReplaceFailure::Step;
  if (!Prepare(failure)) return false;
  if (FaultInjected("rename") || ::rename(temporary_.c_str(), target_.c_str()) != 0)
    return Fail(Step::kRename, failure);
  UnregisterTemporary(std::exchange(signal_slot_, -1));
  temporary_.clear();
  prepared_ = false;
  // Makes the rename itself durable; a failure here no longer puts the file at risk.
  const int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void RemoveAbandonedTemporaries(const std::string& path) {
  VisitAbandonedTemporaries(path, [](int, const std::string&) { return true; });
}

void VisitAbandonedTemporaries(const std::string& path,
                               const std::function<bool(int fd, const std::string& name)>& visit) {
  const std::optional<std::string> target = FollowLinks(path);
  if (!target) return;
  const std::string dir = DirectoryOf(*target);
  const std::string base = BaseOf(*target);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (!IsTemporaryNameOf(e->d_name, base)) continue;
    const std::string name = (dir == "/" ? dir : dir + "/") + e->d_name;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // Locked: its writer is still at work. A lock that cannot be asked for at all (a file
    // system without locks) says nothing, and the file is left alone.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino && visit(fd, name))
      ::unlink(name.c_str());
    ::close(fd);
  }
  ::closedir(d);
}

void RemoveTemporariesOnSignals(std::initializer_list<int> signals) {
  for (const int signal_number : signals) {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
}

bool ReplaceFile(const std::string& path, std::string_view contents, ReplaceFailure* failure) {
  std::optional<FileReplacement> replacement = FileReplacement::Begin(path, failure);
  return replacement && replacement->Write(contents, failure) && replacement->Commit(failure);
}

IoStatus ReplaceFileContents(const std::string& path, std::span<const std::uint8_t> contents) {
  ReplaceFailure failure;
  const std::string_view bytes(reinterpret_cast<const char*>(contents.data()), contents.size());
  if (ReplaceFile(path, bytes, &failure)) return IoDone{};
  return failure.AsIoFailure();
}

IoFailure ReplaceFailure::AsIoFailure(std::string_view note) const {
  // The reason names the file the sysop knows, not the temporary one: the old file is whole.
  if (step == Step::kForeignLink) return {IoErrorNumber(), Message() + std::string(note)};
  if (step == Step::kCreate) {
    return {IoErrorNumber(),
            FileFailureText("cannot create a temporary file in",
                            DirectoryShown(temporary == "." ? "" : temporary), error_number) +
                std::string(note)};
  }
  std::string_view shown = target;
  if (shown.starts_with("./")) shown.remove_prefix(2);
  return {IoErrorNumber(),
          FileFailureText(
              "cannot replace",
              shown.starts_with("/") ? std::string(shown) : DirectoryShown("") + std::string(shown),
              error_number) +
              std::string(note)};
}

}  // namespace tarvelin::platform
