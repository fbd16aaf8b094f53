// End-to-end speed of the built door as a caller gets it: the real binary on a socketpair
// (TARVELIN_LINE=fd:3) and on a pty (TARVELIN_LINE=stdio), headless, over a generated
// QNL_DAT.BBS of 1,000,000 records. Every time is printed with its ratio to a block read of
// the same page-cached file (read(2) in 64 KiB blocks, as `dd bs=64K` does) measured in the
// same run, alternated with it pair by pair, so the figures compare across machines and load.
//
//   tarvelin_e2e_bench [--pairs N] [--records N] [--wait-ms N] [--only TEXT] [--door PATH]
//
// Figures: one load per 64-byte line of the mapped list (the floor under a scan in place); a
// no-match Name and Node scan (from the field key to the next search prompt), as the first
// search of a session and as a later one; an output-heavy Name search (1% of the records
// match, Y at every "More") with OUTBUFF off and on, and its CPU time against one block read
// and the same bytes in whole writes, without and with a key waited for at every "More" (the
// CPU figures' ratios are to those baselines, not to the block read); exec to the caller's
// first byte, headless and as hosts start doors (standard input
// /dev/null, standard output a pipe, no TARVELIN_CONSOLE: goal 10 ms or less); the door's CPU time
// while it waits at a prompt; the door's peak RSS. Everything is written under $TMPDIR (the
// nodelist is kept for the next run).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/door_process.h"
#include "e2e/drop_files.h"
#include "nodelist/nodelist.h"
#include "support/dialogue_script.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Options {
  int pairs = 15;
  long records = 1'000'000;
  int wait_ms = 10'000;
  std::string only;
  std::string door = TARVELIN_BINARY;
};

// ---- The node directory ----

std::string BenchDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarvelin-e2e-bench";
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Systems sorted by net as a compiled nodelist is, 250 to a net; names and cities from a few
// words, so every letter of a search string turns up often. Every 100th name holds TEXAS:
// the output-heavy search lists 1% of the file.
void MakeNodelist(const std::string& path, long records) {
  const auto size = static_cast<std::uintmax_t>(records) * 125;
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == size) {
    // Kept from an earlier run, but rewritten in one write as a fresh compile leaves it: pages
    // the kernel has read back in after evicting them, or that small writes made, can sit in
    // the page cache in smaller pieces, which made every read of the file (the baseline's too)
    // take up to 1.7 times as long here: the ratios would depend on the file's history.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() == size) {
      WriteFile(path + ".new", bytes);
      std::filesystem::rename(path + ".new", path);
      return;
    }
  }
  static const char* kWords[] = {"Fido",  "Point", "Mail",   "Online", "Harbor", "Castle",
                                 "Byte",  "Star",  "Dragon", "Board",  "Link",   "Omega",
                                 "Alpha", "Night", "Coast",  "River"};
  static const char* kCities[] = {"Springfield", "Portland", "Austin",  "Helsinki",
                                  "Oslo",        "Bergen",   "Toronto", "Perth"};
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  for (long i = 0; i < records; ++i) {
    tarvelin::nodelist::NodelistEntry e;
    e.zone = 1;
    e.net = static_cast<std::int16_t>(100 + i / 250);
    e.node = static_cast<std::int16_t>(1 + i % 250);
    e.name = i % 100 == 7 ? "Texas BBS " + std::to_string(i % 1000)
                          : std::string(kWords[i % 16]) + " " + kWords[(i / 16) % 16] + " " +
                                std::to_string(i % 997);
    e.city = std::string(kCities[i % 8]) + " " + std::to_string(i % 977);
    e.phone = "1-555-" + std::to_string(1000000 + i % 9000000);
    e.baud = static_cast<std::int16_t>(i % 3 == 0 ? 9600 : i % 3 == 1 ? 14400 : 2400);
    e.cost = static_cast<std::int16_t>(i % 50);
    tarvelin::nodelist::AppendNodelistRecord(bytes, e);
  }
  WriteFile(path, bytes);
}

void MakeNode(const std::string& dir, long records) {
  std::filesystem::create_directories(dir + "/drop");
  MakeNodelist(dir + "/QNL_DAT.BBS", records);
  WriteFile(dir + "/TARVELIN.CFG", tarvelin::testing::Cfg(dir + "/drop/"));
  WriteFile(dir + "/drop/DORINFO1.DEF",
            tarvelin::testing::Dorinfo("COM1", "JOHN", "SMITH", "DALLAS, TX", "1", "100", "999"));
}

// Where every door of the run writes its standard error.
std::string DoorStderrPath() {
  return BenchDirectory() + "/door-stderr.txt";
}

// The last lines the doors of this run wrote to standard error.
std::string DoorStderrTail() {
  std::ifstream in(DoorStderrPath(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// Each door run starts from the 644-byte EXITINFO.BBS a BBS writes.
void ResetExitInfo(const std::string& dir) {
  WriteFile(dir + "/drop/EXITINFO.BBS", tarvelin::testing::ExitInfo644());
}

// The baseline: the whole file in 64 KiB reads into a page-aligned buffer, as dd reads. (A
// buffer a few bytes off the page's start can make the kernel's copy several times slower on
// some CPUs, which would flatter every ratio.)
double BlockReadMs(const std::string& path) {
  constexpr std::size_t kBlock = 64 * 1024, kPage = 4096;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  static std::vector<char> buffer(kBlock + kPage);
  char* block =
      buffer.data() + (kPage - reinterpret_cast<std::uintptr_t>(buffer.data()) % kPage) % kPage;
  const auto t0 = Clock::now();
  long total = 0;
  for (ssize_t n; (n = read(fd, block, kBlock)) > 0;) total += n;
  const double ms = MsSince(t0);
  close(fd);
  if (total <= 0) throw std::runtime_error("empty nodelist");
  return ms;
}

// ---- The door, played by a caller ----

enum class LineKind { kSocket, kPty };

// The door's standard output: /dev/null with TARVELIN_CONSOLE=none, or as BBS hosts give it, a
// pipe (the host's log) and no TARVELIN_CONSOLE.
enum class Stdout { kHeadless, kHostPipe };

const char* KindName(LineKind kind) {
  return kind == LineKind::kSocket ? "socket" : "pty";
}

const std::string kPromptEnd = "for Help)" + tarvelin::testing::kPromptEnd;  // waiting for it
const std::string& kMenuEnd = tarvelin::testing::kMenuEnd;
const std::string kMore = "More [Y/n]";

// The two ends of a caller's line: ours, and a socket for the door (theirs) or the name of a
// pty's slave side for it to open (theirs -1).
struct LineEnds {
  int ours = -1, theirs = -1;
  std::string slave_name;
};

LineEnds OpenLineEnds(LineKind kind) {
  LineEnds ends;
  if (kind == LineKind::kSocket) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
      throw std::runtime_error("socketpair");
    ends.ours = sv[0];
    ends.theirs = sv[1];
  } else {
    ends.ours = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ends.ours < 0 || grantpt(ends.ours) != 0 || unlockpt(ends.ours) != 0)
      throw std::runtime_error("pty");
    ends.slave_name = ptsname(ends.ours);
  }
  return ends;
}

// The CPU time of a process that reads the nodelist once in 64 KiB blocks and writes bytes
// bytes to a line of the kind (a socketpair, or the slave of a pty in raw mode) in 4 KiB
// writes, while this process reads them.
// With pages > 0 the bytes go in pages + 1 equal parts, and after each part but the last the
// process waits in poll(2) for one key from the line and reads it, as a door waits at "More";
// this process sends the key once the part has arrived.
double WholeWritesCpuMs(LineKind kind, const std::string& nodelist, long bytes, long pages = 0);

class Door {
 public:
  Door(const Options& options, const std::string& dir, LineKind kind, bool outbuff,
       Stdout out = Stdout::kHeadless) {
    ResetExitInfo(dir);
    if (out == Stdout::kHostPipe) {
      // Left unread, as a host's log pipe that takes its lines later; a door that copied the
      // session to it would still have room for the first screen.
      if (pipe2(host_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    }
    const LineEnds ends = OpenLineEnds(kind);
    fd_ = ends.ours;
    const int child_fd = ends.theirs;
    const std::string& slave_name = ends.slave_name;
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(120);
      const int devnull = open("/dev/null", O_RDWR);
      if (kind == LineKind::kPty) {
        setsid();
        const int slave = open(slave_name.c_str(), O_RDWR);
        if (slave < 0) _exit(121);
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        if (slave > 2) close(slave);
      } else {
        dup2(devnull, 0);
        dup2(out == Stdout::kHostPipe ? host_pipe_[1] : devnull, 1);
        dup2(child_fd, 3);
      }
      // The door's own words, for the message of a run that fails (see DoorStderrTail).
      const int err = open(DoorStderrPath().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(err >= 0 ? err : devnull, 2);
      clearenv();
      setenv("PATH", "/usr/bin:/bin", 1);
      setenv("TERM", "dumb", 1);
      setenv("TARVELIN_LINE", kind == LineKind::kSocket ? "fd:3" : "stdio", 1);
      if (out == Stdout::kHeadless) setenv("TARVELIN_CONSOLE", "none", 1);
      if (outbuff) setenv("OUTBUFF", "ON", 1);
      char* argv[] = {const_cast<char*>(options.door.c_str()), nullptr};
      execv(argv[0], argv);
      _exit(122);
    }
    if (child_fd >= 0) close(child_fd);
    if (host_pipe_[1] >= 0) close(host_pipe_[1]);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }

  ~Door() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
    if (host_pipe_[0] >= 0) close(host_pipe_[0]);
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // Milliseconds from the fork to the first byte on the line.
  double FirstByteMs() {
    while (received_.empty()) {
      if (!ReadSome(10'000)) throw std::runtime_error("no first byte from the door");
    }
    return first_byte_ms_;
  }

  // Reads until one of the texts arrives; returns its index. What came before it, and the text
  // itself, are dropped.
  std::size_t Expect(const std::vector<std::string_view>& texts, int timeout_ms = 120'000) {
    std::size_t longest = 0;
    for (auto t : texts) longest = std::max(longest, t.size());
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      std::size_t best_at = std::string::npos, best = 0;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t at = received_.find(texts[i], searched_);
        if (at < best_at) best_at = at, best = i;
      }
      if (best_at != std::string::npos) {
        received_.erase(0, best_at + texts[best].size());
        searched_ = 0;
        return best;
      }
      searched_ = received_.size() >= longest ? received_.size() - longest + 1 : 0;
      if (Clock::now() > deadline || !ReadSome(100)) {
        const std::string tail =
            received_.size() > 300 ? received_.substr(received_.size() - 300) : received_;
        throw std::runtime_error("the door did not send \"" + std::string(texts[0]) + "\" (" +
                                 HowItStands() + "); its last bytes: \"" + tail + "\"");
      }
    }
  }
  void Expect(std::string_view text) { Expect(std::vector<std::string_view>{text}); }

  void Send(std::string_view keys) {
    if (write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("cannot type to the door");
  }

  // Bytes received so far.
  long total() const { return total_; }

  // The door's CPU time so far.
  double CpuMs() const {
    clockid_t id;
    timespec ts{};
    if (clock_getcpuclockid(pid_, &id) != 0 || clock_gettime(id, &ts) != 0) return -1;
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  }

  // Ends the session at the search prompt with Q and returns the door's peak RSS in KiB.
  long Quit() {
    Send("q\r");
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    for (;;) {
      int status = 0;
      rusage ru{};
      const pid_t r = wait4(pid_, &status, WNOHANG, &ru);
      if (r == pid_) {
        pid_ = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
          throw std::runtime_error("the door did not end normally");
        return ru.ru_maxrss;
      }
      if (Clock::now() > deadline) throw std::runtime_error("the door did not end");
      ReadSome(10);
    }
  }

 private:
  // Whether the door still runs, or how it ended (a moment's grace for it to end).
  std::string HowItStands() {
    int status = 0;
    for (int i = 0; i < 50; ++i) {
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? "it ended with exit code " + std::to_string(WEXITSTATUS(status))
                                 : "it was ended by signal " + std::to_string(WTERMSIG(status));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "it still runs";
  }

  bool ReadSome(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[64 * 1024];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      if (received_.empty() && first_byte_ms_ < 0) first_byte_ms_ = MsSince(started_);
      received_.append(buf, static_cast<std::size_t>(n));
      total_ += n;
      return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  int host_pipe_[2] = {-1, -1};
  Clock::time_point started_;
  double first_byte_ms_ = -1;
  long total_ = 0;
  std::string received_;
  std::size_t searched_ = 0;
};

double WholeWritesCpuMs(LineKind kind, const std::string& nodelist, long bytes, long pages) {
  const LineEnds ends = OpenLineEnds(kind);
  const int ours = ends.ours;
  int theirs = ends.theirs;
  if (kind == LineKind::kPty) {
    theirs = open(ends.slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(theirs, &t);
    cfmakeraw(&t);
    tcsetattr(theirs, TCSANOW, &t);
  }
  const long part = bytes / (pages + 1);
  const auto part_end = [&](long k) { return k == pages ? bytes : part * (k + 1); };
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    static char block[64 * 1024];
    const int fd = open(nodelist.c_str(), O_RDONLY);
    while (fd >= 0 && read(fd, block, sizeof block) > 0) {
    }
    std::memset(block, 'x', 4096);
    long written = 0;
    for (long k = 0; k <= pages; ++k) {
      for (const long end = part_end(k); written < end;) {
        const ssize_t n =
            write(theirs, block, static_cast<std::size_t>(std::min(end - written, 4096L)));
        if (n <= 0) _exit(1);
        written += n;
      }
      if (k == pages) break;
      pollfd p{theirs, POLLIN, 0};
      char key;
      if (poll(&p, 1, 10'000) != 1 || read(theirs, &key, 1) != 1) _exit(1);
    }
    _exit(0);
  }
  close(theirs);
  char buf[64 * 1024];
  long k = 0;
  for (long got = 0; got < bytes;) {
    const ssize_t n = read(ours, buf, sizeof buf);
    if (n <= 0) break;
    got += n;
    if (k < pages && got >= part_end(k)) {
      ++k;
      if (write(ours, "Y", 1) != 1) break;
    }
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  close(ours);
  auto ms = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
  };
  return ms(ru.ru_utime) + ms(ru.ru_stime);
}

// The least a scan of the list in place can cost: one load from every 64-byte line of the
// file, mapped as the door maps it, after a first pass has made every page present (the
// door's mapping lives for the session).
double MappedLinesMs(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  struct stat st {};
  void* map = MAP_FAILED;
  if (fstat(fd, &st) == 0)
    map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) throw std::runtime_error("cannot map " + path);
  const auto size = static_cast<std::size_t>(st.st_size);
  // Volatile loads: each one is made, though nothing uses what it reads.
  const auto* bytes = static_cast<const volatile unsigned char*>(map);
  for (std::size_t i = 0; i < size; i += 4096) bytes[i];
  const auto t0 = Clock::now();
  for (std::size_t i = 0; i < size; i += 64) bytes[i];
  const double ms = MsSince(t0);
  munmap(map, size);
  return ms;
}

// ---- Figures ----

struct Figure {
  std::string name;
  std::vector<double> ms, ratio;  // one per pair
  std::string note;
  bool of_block_read = true;  // ratios to the block read (or to a baseline of its own)
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class Bench {
 public:
  explicit Bench(Options options) : options_(std::move(options)), dir_(BenchDirectory()) {
    std::fprintf(stderr, "e2e bench: node in %s (%ld records)\n", dir_.c_str(), options_.records);
    MakeNode(dir_, options_.records);
    std::filesystem::remove(DoorStderrPath());
    nodelist_ = dir_ + "/QNL_DAT.BBS";
    BlockReadMs(nodelist_);  // into the page cache
  }

  bool Wanted(const std::string& name) const {
    return options_.only.empty() || name.find(options_.only) != std::string::npos;
  }

  // Each pair is a block read and one search from the field key to the next prompt. A
  // session's first search reads the nodelist in blocks, its later ones in place from a
  // mapping: with first_search every pair is the first search of a session of its own,
  // otherwise all pairs are later searches of one session (after one that is not measured).
  // With first_dot, also the time from the field key to the first progress dot.
  void Search(const std::string& name, LineKind kind, bool outbuff, std::string_view text,
              char field, const std::string& first_dot = "", bool first_search = false) {
    if (!Wanted(name)) return;
    Figure f{name, {}, {}, {}}, dot{first_dot, {}, {}, {}};
    std::unique_ptr<Door> door = std::make_unique<Door>(options_, dir_, kind, outbuff);
    door->Expect(kPromptEnd);
    long pages = 0, bytes = 0;
    for (int i = first_search ? 0 : -1; i < options_.pairs; ++i) {
      if (first_search && i > 0) {
        door->Quit();
        door = std::make_unique<Door>(options_, dir_, kind, outbuff);
        door->Expect(kPromptEnd);
      }
      const double block = BlockReadMs(nodelist_);
      door->Send(std::string(text) + "\r");
      door->Expect(kMenuEnd);
      const auto t0 = Clock::now();
      const long before = door->total();
      door->Send(std::string(1, field));
      pages = 0;
      if (!first_dot.empty()) {
        if (door->Expect({".", kPromptEnd}) != 0) throw std::runtime_error("no dot");
        if (i >= 0) dot.ms.push_back(MsSince(t0));
        if (i >= 0) dot.ratio.push_back(dot.ms.back() / block);
      }
      while (door->Expect({kMore, kPromptEnd}) == 0) {
        ++pages;
        door->Send("Y");
      }
      if (i < 0) continue;  // the session's first search, before its later ones
      const double ms = MsSince(t0);
      f.ms.push_back(ms);
      f.ratio.push_back(ms / block);
      bytes = door->total() - before;
    }
    const long rss = door->Quit();
    peak_rss_kib_ = std::max(peak_rss_kib_, rss);
    f.note = std::to_string(bytes) + " bytes, " + std::to_string(pages) + " More, peak RSS " +
             std::to_string(rss) + " KiB";
    Add(std::move(f));
    if (!first_dot.empty()) Add(std::move(dot));
  }

  // The door's CPU time for an output-heavy later search, as a ratio to the least a door must
  // do for it: a process that reads the nodelist once in 64 KiB blocks and writes the same
  // bytes to the same kind of line in whole 4 KiB writes (its CPU time, from wait4).
  void OutputCpu(const std::string& name, LineKind kind, bool outbuff, std::string_view text,
                 char field) {
    if (!Wanted(name)) return;
    Figure f{name, {}, {}, {}, false};
    // The same CPU time against a baseline that also waits for a key at every "More", as the
    // door must: what is left above it is the door's own work on the rows.
    Figure paged{name + ", x with key waits", {}, {}, {}, false};
    Door door(options_, dir_, kind, outbuff);
    door.Expect(kPromptEnd);
    long bytes = 0, pages = 0;
    for (int i = -1; i < options_.pairs; ++i) {
      door.Send(std::string(text) + "\r");
      door.Expect(kMenuEnd);
      const long before = door.total();
      const double cpu_before = door.CpuMs();
      door.Send(std::string(1, field));
      pages = 0;
      while (door.Expect({kMore, kPromptEnd}) == 0) {
        ++pages;
        door.Send("Y");
      }
      const double cpu = door.CpuMs() - cpu_before;
      bytes = door.total() - before;
      if (i < 0) continue;  // the session's first search
      const double baseline = WholeWritesCpuMs(kind, nodelist_, bytes);
      const double paged_baseline = WholeWritesCpuMs(kind, nodelist_, bytes, pages);
      f.ms.push_back(cpu);
      f.ratio.push_back(cpu / baseline);
      paged.ms.push_back(cpu);
      paged.ratio.push_back(cpu / paged_baseline);
    }
    door.Quit();
    f.note = "CPU ms; x the CPU of one block read and " + std::to_string(bytes) +
             " bytes in 4 KiB writes";
    paged.note = "x the same with a key waited for after each of " + std::to_string(pages) +
                 " parts, as at More";
    Add(std::move(f));
    Add(std::move(paged));
  }

  // One load per 64-byte line of the mapped list, against the block read: what a scan from
  // the mapping cannot go below, set by the memory's speed for one core.
  void MemoryFloor() {
    const std::string name = "one load per 64-byte line of the mapped list";
    if (!Wanted(name)) return;
    Figure f{name, {}, {}, {}};
    for (int i = 0; i < options_.pairs; ++i) {
      const double block = BlockReadMs(nodelist_);
      const double ms = MappedLinesMs(nodelist_);
      f.ms.push_back(ms);
      f.ratio.push_back(ms / block);
    }
    f.note = "the floor under a scan in place";
    Add(std::move(f));
  }

  void FirstByte(LineKind kind, Stdout out = Stdout::kHeadless) {
    const std::string name =
        out == Stdout::kHeadless
            ? std::string("exec to first byte, headless, ") + KindName(kind)
            : std::string("exec to first byte, stdout a pipe, ") + KindName(kind);
    if (!Wanted(name)) return;
    Figure f{name, {}, {}, {}};
    if (out == Stdout::kHostPipe) f.note = "stdin /dev/null, no TARVELIN_CONSOLE; goal <= 10 ms";
    for (int i = 0; i < options_.pairs; ++i) {
      const double block = BlockReadMs(nodelist_);
      Door door(options_, dir_, kind, false, out);
      const double ms = door.FirstByteMs();
      f.ms.push_back(ms);
      f.ratio.push_back(ms / block);
      door.Expect(kPromptEnd);
      door.Quit();
    }
    Add(std::move(f));
  }

  void WaitCpu() {
    const std::string name =
        "CPU waiting " + std::to_string(options_.wait_ms / 1000) + " s at a prompt, socket";
    if (!Wanted(name)) return;
    Figure f{name, {}, {}, {}};
    Door door(options_, dir_, LineKind::kSocket, false);
    door.Expect(kPromptEnd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the prompt's last writes
    const double before = door.CpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.wait_ms));
    const double cpu = door.CpuMs() - before;
    const double block = BlockReadMs(nodelist_);
    f.ms.push_back(cpu);
    f.ratio.push_back(cpu / block);
    f.note = "one wait";
    door.Quit();
    Add(std::move(f));
  }

  void Print() const {
    std::printf("\n%-64s %10s %24s  %s\n", "figure", "median ms", "x baseline (min-max)", "notes");
    for (const Figure& f : figures_) {
      char ratio[64];
      std::snprintf(ratio, sizeof ratio, "%.3g (%.3g-%.3g)", Median(f.ratio),
                    *std::min_element(f.ratio.begin(), f.ratio.end()),
                    *std::max_element(f.ratio.begin(), f.ratio.end()));
      std::printf("%-64s %10.4f %24s  %s\n", f.name.c_str(), Median(f.ms), ratio, f.note.c_str());
    }
    const auto off_on = [this](const char* kind) {
      const Figure *off = nullptr, *on = nullptr;
      for (const Figure& f : figures_) {
        if (f.name == std::string("output-heavy search, OUTBUFF off, ") + kind) off = &f;
        if (f.name == std::string("output-heavy search, OUTBUFF=ON, ") + kind) on = &f;
      }
      if (off && on)
        std::printf("output-heavy, OUTBUFF off / OUTBUFF=ON, %-24s %10s %24.2f\n", kind, "",
                    Median(off->ms) / Median(on->ms));
    };
    off_on("socket");
    off_on("pty");
    if (!block_ms_.empty())
      std::printf("block read of QNL_DAT.BBS, 64 KiB reads: %.3f ms median\n", Median(block_ms_));
    if (peak_rss_kib_ > 0)
      std::printf("peak RSS of any run %.2f MiB\n", static_cast<double>(peak_rss_kib_) / 1024.0);
  }

 private:
  void Add(Figure f) {
    std::fprintf(stderr, "  %s: %.3f ms\n", f.name.c_str(), Median(f.ms));
    if (f.of_block_read) {
      for (std::size_t i = 0; i < f.ms.size(); ++i) block_ms_.push_back(f.ms[i] / f.ratio[i]);
    }
    figures_.push_back(std::move(f));
  }

  Options options_;
  std::string dir_, nodelist_;
  std::vector<Figure> figures_;
  std::vector<double> block_ms_;
  long peak_rss_kib_ = 0;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--pairs" && value) {
      o.pairs = std::max(1, std::atoi(value));
    } else if (arg == "--records" && value) {
      o.records = std::max(1000L, std::atol(value));
    } else if (arg == "--wait-ms" && value) {
      o.wait_ms = std::max(100, std::atoi(value));
    } else if (arg == "--only" && value) {
      o.only = value;
    } else if (arg == "--door" && value) {
      o.door = std::filesystem::absolute(value);  // the door starts in the node's directory
    } else {
      std::fprintf(stderr,
                   "usage: %s [--pairs N] [--records N] [--wait-ms N] [--only TEXT] "
                   "[--door PATH]\n",
                   argv[0]);
      std::exit(2);
    }
    ++i;
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  try {
    Bench bench(ParseOptions(argc, argv));
    bench.MemoryFloor();
    for (LineKind kind : {LineKind::kSocket, LineKind::kPty}) {
      const std::string on = KindName(kind);
      bench.Search("no-match Name scan, first search, " + on, kind, false, "NOSUCHBOARD", 'a',
                   "first dot of the Name scan, " + on, true);
      bench.Search("no-match Name scan, later searches, " + on, kind, false, "NOSUCHBOARD", 'a');
      bench.Search("no-match Node scan, first search, " + on, kind, false, "77777", 'n', "", true);
      bench.Search("no-match Node scan, later searches, " + on, kind, false, "77777", 'n');
    }
    for (LineKind kind : {LineKind::kSocket, LineKind::kPty}) {
      const std::string on = KindName(kind);
      bench.Search("output-heavy search, OUTBUFF off, " + on, kind, false, "texas", 'a');
      bench.Search("output-heavy search, OUTBUFF=ON, " + on, kind, true, "texas", 'a');
      bench.OutputCpu("output-heavy search CPU, OUTBUFF off, " + on, kind, false, "texas", 'a');
    }
    bench.FirstByte(LineKind::kSocket);
    bench.FirstByte(LineKind::kPty);
    bench.FirstByte(LineKind::kSocket, Stdout::kHostPipe);
    bench.WaitCpu();
    bench.Print();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "e2e bench: %s\n", e.what());
    if (const std::string tail = DoorStderrTail(); !tail.empty())
      std::fprintf(stderr, "the doors' standard error, last lines:\n%s", tail.c_str());
    return 1;
  }
  return 0;
}
