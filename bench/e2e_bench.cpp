// End-to-end speed of the built door as a caller gets it: the real binary on a socketpair
// (TARVELIN_LINE=fd:3) and on a pty (TARVELIN_LINE=stdio), headless, over a generated
// QNL_DAT.BBS of 1,000,000 records. Every figure is printed with its ratio to its floor, the
// least any program could spend on the same work, measured in the same run and alternated
// with the figure pair by pair, so the ratios compare across machines and load:
// - a later search (from the field key to the next search prompt): a read of every byte of the
//   list, mapped and present as the door's mapping is, at the CPU's widest loads;
// - a session's first search: the same read from a mapping made for it (its page faults
//   included), as a fresh process must;
// - the second search of a session (the first after the one that opened the list) against
//   the same floor as any later one;
// - an output-heavy Name search (1% of the records match, Y at every "More"), its time and its
//   CPU time: a process that reads every byte of the mapped list, then writes the same bytes
//   to the same kind of line, one write per page, and waits for a key after each page as the
//   door waits at "More";
// - exec to the caller's first byte, headless and as hosts start doors (standard input
//   /dev/null, standard output a pipe, no TARVELIN_CONSOLE): a tiny static program that makes
//   the same three syncs as the door's conversion of EXITINFO.BBS, then writes to the line;
// - idle doors at the search prompt (1, 64 and 256 of them, each on a node of its own): their
//   private dirty memory and PSS against the same tiny program waiting for a key;
// - the door's CPU time while it waits at a prompt, and its peak RSS.
// The block read of the list (read(2) in 64 KiB blocks, as `dd bs=64K`) is printed too, as a
// yardstick for the floors themselves.
//
//   tarvelin_e2e_bench [--pairs N] [--records N] [--wait-ms N] [--only TEXT] [--door PATH]
//
// Everything is written under $TMPDIR (the nodelist is kept for the next run).
#include <fcntl.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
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
#include <tuple>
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
  std::string floor_program = TARVELIN_FLOOR_PROGRAM;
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

// A node's directory: its configuration, drop files and (a link to) the nodelist.
void MakeNodeFiles(const std::string& dir) {
  std::filesystem::create_directories(dir + "/drop");
  WriteFile(dir + "/TARVELIN.CFG", tarvelin::testing::Cfg(dir + "/drop/"));
  WriteFile(dir + "/drop/DORINFO1.DEF",
            tarvelin::testing::Dorinfo("COM1", "JOHN", "SMITH", "DALLAS, TX", "1", "100", "999"));
}

void MakeNode(const std::string& dir, long records) {
  MakeNodeFiles(dir);
  MakeNodelist(dir + "/QNL_DAT.BBS", records);
}

// A node whose BBS writes DOOR32.SYS and no EXITINFO.BBS: the door converts nothing at its start.
std::string MakeDoor32Node(const std::string& main_dir) {
  const std::string dir = main_dir + "/door32";
  std::filesystem::create_directories(dir + "/drop");
  WriteFile(dir + "/TARVELIN.CFG", tarvelin::testing::Cfg(dir + "/drop/"));
  WriteFile(dir + "/drop/DOOR32.SYS",
            "2\r\n3\r\n38400\r\nBENCH BBS\r\n12\r\nTest Caller\r\nTest\r\n50\r\n239\r\n1\r\n1\r\n");
  const std::string list = dir + "/QNL_DAT.BBS";
  std::error_code ec;
  if (!std::filesystem::equivalent(main_dir + "/QNL_DAT.BBS", list, ec)) {
    std::filesystem::remove(list);
    std::filesystem::create_hard_link(main_dir + "/QNL_DAT.BBS", list);
  }
  return dir;
}

// A node of its own for each of many doors at once (the node lock takes one door a node),
// its nodelist a hard link to the main node's.
std::string MakeExtraNode(const std::string& main_dir, int number) {
  const std::string dir = main_dir + "/nodes/" + std::to_string(number);
  MakeNodeFiles(dir);
  const std::string list = dir + "/QNL_DAT.BBS";
  std::error_code ec;
  if (std::filesystem::equivalent(main_dir + "/QNL_DAT.BBS", list, ec)) return dir;
  std::filesystem::remove(list);
  std::filesystem::create_hard_link(main_dir + "/QNL_DAT.BBS", list, ec);
  if (ec) std::filesystem::copy_file(main_dir + "/QNL_DAT.BBS", list);
  return dir;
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

class Door {
 public:
  // The door, or with `command` another program started the same way (its arguments).
  Door(const Options& options, const std::string& dir, LineKind kind, bool outbuff,
       Stdout out = Stdout::kHeadless, std::vector<std::string> command = {}) {
    if (command.empty()) command.push_back(options.door);
    if (std::filesystem::exists(dir + "/drop/DORINFO1.DEF")) ResetExitInfo(dir);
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
      std::vector<char*> argv;
      for (std::string& arg : command) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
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
  pid_t pid() const { return pid_; }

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

// ---- Floors ----

// Every byte of [bytes, bytes + size) loaded once, and their OR, so that no load can be left
// out: 64, 32 or 8 bytes a load, the widest the CPU has.
#if defined(__x86_64__)
__attribute__((target("avx512f"))) std::uint64_t OrEveryByteAvx512(const std::uint8_t* bytes,
                                                                   std::size_t size) {
  __m512i a = _mm512_setzero_si512(), b = a, c = a, d = a;
  std::size_t i = 0;
  for (; i + 256 <= size; i += 256) {
    a = _mm512_or_si512(a, _mm512_loadu_si512(bytes + i));
    b = _mm512_or_si512(b, _mm512_loadu_si512(bytes + i + 64));
    c = _mm512_or_si512(c, _mm512_loadu_si512(bytes + i + 128));
    d = _mm512_or_si512(d, _mm512_loadu_si512(bytes + i + 192));
  }
  std::uint64_t lanes[8];
  _mm512_storeu_si512(lanes, _mm512_or_si512(_mm512_or_si512(a, b), _mm512_or_si512(c, d)));
  std::uint64_t r = 0;
  for (const std::uint64_t lane : lanes) r |= lane;
  for (; i < size; ++i) r |= bytes[i];
  return r;
}

__attribute__((target("avx2"))) std::uint64_t OrEveryByteAvx2(const std::uint8_t* bytes,
                                                              std::size_t size) {
  const auto* at = reinterpret_cast<const __m256i*>(bytes);
  __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
  std::size_t i = 0;
  for (; i + 128 <= size; i += 128) {
    a = _mm256_or_si256(a, _mm256_loadu_si256(at + i / 32));
    b = _mm256_or_si256(b, _mm256_loadu_si256(at + i / 32 + 1));
    c = _mm256_or_si256(c, _mm256_loadu_si256(at + i / 32 + 2));
    d = _mm256_or_si256(d, _mm256_loadu_si256(at + i / 32 + 3));
  }
  const __m256i all = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
  std::uint64_t r =
      static_cast<std::uint64_t>(_mm256_extract_epi64(all, 0) | _mm256_extract_epi64(all, 1) |
                                 _mm256_extract_epi64(all, 2) | _mm256_extract_epi64(all, 3));
  for (; i < size; ++i) r |= bytes[i];
  return r;
}
#endif

std::uint64_t OrEveryBytePlain(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t a = 0, b = 0, c = 0, d = 0;
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, bytes + i, sizeof w);
    a |= w[0], b |= w[1], c |= w[2], d |= w[3];
  }
  std::uint64_t r = a | b | c | d;
  for (; i < size; ++i) r |= bytes[i];
  return r;
}

enum class Loads { kAvx512, kAvx2, kPlain };

Loads WidestLoads() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx512f")) return Loads::kAvx512;
  if (__builtin_cpu_supports("avx2")) return Loads::kAvx2;
#endif
  return Loads::kPlain;
}

const char* LoadsName() {
  switch (WidestLoads()) {
    case Loads::kAvx512:
      return "AVX-512";
    case Loads::kAvx2:
      return "AVX2";
    case Loads::kPlain:
      break;
  }
  return "8-byte";
}

volatile std::uint64_t g_sink;  // where the OR of a read goes, so that the read is made

void ReadEveryByte(const std::uint8_t* bytes, std::size_t size) {
  static const Loads loads = WidestLoads();
#if defined(__x86_64__)
  if (loads == Loads::kAvx512) {
    g_sink = OrEveryByteAvx512(bytes, size);
    return;
  }
  if (loads == Loads::kAvx2) {
    g_sink = OrEveryByteAvx2(bytes, size);
    return;
  }
#endif
  g_sink = OrEveryBytePlain(bytes, size);
}

// The nodelist mapped read-only as the door maps it; with `present`, every page touched once,
// as the door's mapping is from its second pass on.
class MappedList {
 public:
  MappedList(const std::string& path, bool present) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    struct stat st {};
    void* map = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size > 0)
      map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) throw std::runtime_error("cannot map " + path);
    data_ = static_cast<const std::uint8_t*>(map);
    size_ = static_cast<std::size_t>(st.st_size);
    if (present) {
      const auto* bytes = static_cast<const volatile std::uint8_t*>(map);
      for (std::size_t i = 0; i < size_; i += 4096) bytes[i];
    }
  }
  ~MappedList() { munmap(const_cast<std::uint8_t*>(data_), size_); }
  MappedList(const MappedList&) = delete;
  MappedList& operator=(const MappedList&) = delete;

  void ReadAll() const { ReadEveryByte(data_, size_); }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// The floor under a later search: every byte of the present mapping.
double ReadMappedMs(const MappedList& list) {
  const auto t0 = Clock::now();
  list.ReadAll();
  return MsSince(t0);
}

// The floor under a session's first search: every byte of a mapping made for it, its page
// faults included.
double ReadFreshMappingMs(const std::string& path) {
  const auto t0 = Clock::now();
  MappedList list(path, false);
  list.ReadAll();
  return MsSince(t0);
}

struct Cost {
  double ms = 0, cpu_ms = 0;
};

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The child of PagedWritesFloor: the read, then the parts and the key waits.
[[noreturn]] void PagedWriter(int line, int report, const std::string& nodelist, long bytes,
                              long pages) {
  const MappedList list(nodelist, true);
  const long part = bytes / (pages + 1);
  const std::string page(static_cast<std::size_t>(bytes - part * pages), 'x');
  if (write(report, "R", 1) != 1) _exit(1);
  const double cpu0 = ProcessCpuMs();
  list.ReadAll();
  for (long k = 0; k <= pages; ++k) {
    const long size = k == pages ? bytes - part * pages : part;
    for (long written = 0; written < size;) {
      const ssize_t n =
          write(line, page.data() + written, static_cast<std::size_t>(size - written));
      if (n <= 0) _exit(1);
      written += n;
    }
    if (k == pages) break;
    pollfd p{line, POLLIN, 0};
    char key;
    if (poll(&p, 1, 10'000) != 1 || read(line, &key, 1) != 1) _exit(1);
  }
  const double cpu = ProcessCpuMs() - cpu0;
  _exit(write(report, &cpu, sizeof cpu) == sizeof cpu ? 0 : 1);
}

// The floor under an output-heavy search: a process that reads every byte of the mapped list
// (its mapping made and present before it starts), then writes `bytes` bytes to a line of the
// kind (a socketpair, or the slave of a pty in raw mode) in pages + 1 equal parts, one write
// each, and after each part but the last waits in poll(2) for a key from the line and reads
// it, as a door waits at "More"; this process sends the key once the part has arrived. Its
// time from its start to the last byte here, and its CPU time over the same.
Cost PagedWritesFloor(LineKind kind, const std::string& nodelist, long bytes, long pages) {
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
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) PagedWriter(theirs, report[1], nodelist, bytes, pages);
  close(theirs);
  close(report[1]);
  Cost cost;
  char ready;
  if (read(report[0], &ready, 1) == 1) {
    const auto t0 = Clock::now();
    const long part = bytes / (pages + 1);
    char buf[64 * 1024];
    long k = 0;
    for (long got = 0; got < bytes;) {
      const ssize_t n = read(ours, buf, sizeof buf);
      if (n <= 0) break;
      got += n;
      if (k < pages && got >= part * (k + 1)) {
        ++k;
        if (write(ours, "Y", 1) != 1) break;
      }
    }
    cost.ms = MsSince(t0);
    if (read(report[0], &cost.cpu_ms, sizeof cost.cpu_ms) != sizeof cost.cpu_ms) cost.cpu_ms = 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(ours);
  close(report[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || cost.cpu_ms <= 0)
    throw std::runtime_error("the paged writes' baseline failed");
  return cost;
}

// The private dirty memory and PSS of a process, in KiB.
struct Memory {
  double private_dirty = 0, pss = 0;
};

Memory MemoryOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Memory m;
  for (std::string line; std::getline(in, line);) {
    double kib = 0;
    if (std::sscanf(line.c_str(), "Private_Dirty: %lf", &kib) == 1) m.private_dirty = kib;
    if (std::sscanf(line.c_str(), "Pss: %lf", &kib) == 1) m.pss = kib;
  }
  if (m.pss <= 0) throw std::runtime_error("no memory figures for a door");
  return m;
}

void SyncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) fsync(fd);
  if (fd >= 0) close(fd);
}

// ---- Figures ----

struct Figure {
  std::string name;
  std::string floor;                 // what the ratios are to
  std::vector<double> value, ratio;  // one per pair
  std::string note;
  std::string unit = "ms";
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Which search of a session a figure measures: the first (each pair a session of its own), the
// second (the same, after one search that is not measured), or the later ones (all pairs in
// one session, after one search that is not measured).
enum class Which { kFirst, kSecond, kLater };

// What one search sent and how long it took, from the field key to the next search prompt.
struct SearchRun {
  double ms = 0, cpu_ms = 0, first_dot_ms = -1;
  long bytes = 0, pages = 0;
};

// Types the search text and the field key and answers Y at every "More".
SearchRun RunSearch(Door& door, std::string_view text, char field, bool first_dot = false) {
  door.Send(std::string(text) + "\r");
  door.Expect(kMenuEnd);
  SearchRun run;
  const auto t0 = Clock::now();
  const long before = door.total();
  const double cpu_before = door.CpuMs();
  door.Send(std::string(1, field));
  if (first_dot) {
    if (door.Expect({".", kPromptEnd}) != 0) throw std::runtime_error("no dot");
    run.first_dot_ms = MsSince(t0);
  }
  while (door.Expect({kMore, kPromptEnd}) == 0) {
    ++run.pages;
    door.Send("Y");
  }
  run.ms = MsSince(t0);
  run.cpu_ms = door.CpuMs() - cpu_before;
  run.bytes = door.total() - before;
  return run;
}

class Bench {
 public:
  explicit Bench(Options options) : options_(std::move(options)), dir_(BenchDirectory()) {
    std::fprintf(stderr, "e2e bench: node in %s (%ld records), reads at %s loads\n", dir_.c_str(),
                 options_.records, LoadsName());
    MakeNode(dir_, options_.records);
    std::filesystem::remove(DoorStderrPath());
    nodelist_ = dir_ + "/QNL_DAT.BBS";
    BlockReadMs(nodelist_);  // into the page cache
    mapped_ = std::make_unique<MappedList>(nodelist_, true);
  }

  bool Wanted(const std::string& name) const {
    return options_.only.empty() || name.find(options_.only) != std::string::npos;
  }

  // A no-match search, each pair the search and its floor (see Which); with first_dot, also
  // the time from the field key to the first progress dot, against the same floor.
  void Search(const std::string& name, LineKind kind, std::string_view text, char field,
              Which which, const std::string& first_dot = "") {
    if (!Wanted(name)) return;
    const char* floor = which == Which::kFirst ? "a read of every byte from a fresh mapping"
                                               : "a read of every byte of the mapped list";
    Figure f{name, floor, {}, {}, {}}, dot{first_dot, floor, {}, {}, {}};
    auto door = std::make_unique<Door>(options_, dir_, kind, false);
    door->Expect(kPromptEnd);
    if (which == Which::kLater) RunSearch(*door, text, field);
    SearchRun run;
    for (int i = 0; i < options_.pairs; ++i) {
      if (which != Which::kLater && i > 0) {
        door->Quit();
        door = std::make_unique<Door>(options_, dir_, kind, false);
        door->Expect(kPromptEnd);
      }
      if (which == Which::kSecond) RunSearch(*door, text, field);
      const double floor_ms =
          which == Which::kFirst ? ReadFreshMappingMs(nodelist_) : ReadMappedMs(*mapped_);
      run = RunSearch(*door, text, field, !first_dot.empty());
      f.value.push_back(run.ms);
      f.ratio.push_back(run.ms / floor_ms);
      if (!first_dot.empty()) dot.value.push_back(run.first_dot_ms);
      if (!first_dot.empty()) dot.ratio.push_back(run.first_dot_ms / floor_ms);
    }
    const long rss = door->Quit();
    peak_rss_kib_ = std::max(peak_rss_kib_, rss);
    f.note = std::to_string(run.bytes) + " bytes, peak RSS " + std::to_string(rss) + " KiB";
    Add(std::move(f));
    if (!first_dot.empty()) Add(std::move(dot));
  }

  // An output-heavy later search, its time and its CPU time, each pair against the paged
  // writes of the same bytes with the same number of key waits (PagedWritesFloor).
  void OutputHeavy(const std::string& name, LineKind kind, bool outbuff, std::string_view text,
                   char field) {
    if (!Wanted(name)) return;
    const std::string floor = "a mapped read, one write per page and a key wait at each";
    Figure f{name, floor, {}, {}, {}}, cpu{name + ", CPU", floor + " (CPU)", {}, {}, {}};
    Door door(options_, dir_, kind, outbuff);
    door.Expect(kPromptEnd);
    RunSearch(door, text, field);  // the session's first search
    SearchRun run;
    for (int i = 0; i < options_.pairs; ++i) {
      run = RunSearch(door, text, field);
      const Cost least = PagedWritesFloor(kind, nodelist_, run.bytes, run.pages);
      f.value.push_back(run.ms);
      f.ratio.push_back(run.ms / least.ms);
      cpu.value.push_back(run.cpu_ms);
      cpu.ratio.push_back(run.cpu_ms / least.cpu_ms);
    }
    const long rss = door.Quit();
    peak_rss_kib_ = std::max(peak_rss_kib_, rss);
    f.note = std::to_string(run.bytes) + " bytes, " + std::to_string(run.pages) + " More";
    cpu.note = "CPU ms";
    Add(std::move(f));
    Add(std::move(cpu));
  }

  // The floors themselves against the block read: what a scan of every record cannot go
  // below, set by the memory's speed for one core.
  void MemoryFloor() {
    const std::string name = std::string("read of every byte of the mapped list, ") + LoadsName();
    if (!Wanted(name)) return;
    Figure f{name, "the block read", {}, {}, {}};
    Figure fresh{name + ", fresh mapping", "the block read", {}, {}, {}};
    for (int i = 0; i < options_.pairs; ++i) {
      const double block = BlockReadMs(nodelist_);
      f.value.push_back(ReadMappedMs(*mapped_));
      f.ratio.push_back(f.value.back() / block);
      fresh.value.push_back(ReadFreshMappingMs(nodelist_));
      fresh.ratio.push_back(fresh.value.back() / block);
    }
    f.note = "the floor under a later search";
    fresh.note = "the floor under a first search";
    Add(std::move(f));
    Add(std::move(fresh));
  }

  // Each pair: the tiny static program's first byte, then the door's. On a node whose BBS
  // writes DOOR32.SYS (nothing converted) or, with `converted`, DORINFO1.DEF and the
  // EXITINFO.BBS that the door converts at its start (the program makes the same syncs).
  void FirstByte(LineKind kind, Stdout out, bool converted = false) {
    const std::string name = std::string("exec to first byte, ") +
                             (converted ? "EXITINFO.BBS converted, " : "DOOR32.SYS, ") +
                             (out == Stdout::kHeadless ? "headless, " : "stdout a pipe, ") +
                             KindName(kind);
    if (!Wanted(name)) return;
    const std::string dir = converted ? dir_ : MakeDoor32Node(dir_);
    Figure f{name, "a tiny static program's first byte", {}, {}, {}};
    if (out == Stdout::kHostPipe) f.note = "stdin /dev/null, no TARVELIN_CONSOLE; goal <= 10 ms";
    if (converted) f.note = "three syncs on both sides";
    for (int i = 0; i < options_.pairs; ++i) {
      double least = 0;
      {
        Door floor(options_, dir, kind, false, out, FloorCommand(converted ? dir : ""));
        least = floor.FirstByteMs();
        floor.Expect(kPromptEnd);
        floor.Quit();
      }
      Door door(options_, dir, kind, false, out);
      const double ms = door.FirstByteMs();
      f.value.push_back(ms);
      f.ratio.push_back(ms / least);
      door.Expect(kPromptEnd);
      door.Quit();
    }
    Add(std::move(f));
  }

  // `count` doors at the search prompt at once, each on a node of its own, and as many of the
  // tiny static program waiting for a key: the median private dirty memory and PSS of each.
  void IdleMemory(int count) {
    const std::string name = "idle at the search prompt, " + std::to_string(count) + " doors";
    if (!Wanted(name)) return;
    const Memory door = MedianMemory(count, false), least = MedianMemory(count, true);
    const std::string floor = "the tiny static program waiting for a key";
    Figure dirty{name + ", private dirty", floor,
                 {door.private_dirty},     {door.private_dirty / least.private_dirty},
                 "goal <= 150 KiB",        "KiB"};
    Figure pss{name + ", PSS", floor, {door.pss}, {door.pss / least.pss}, {}, "KiB"};
    Add(std::move(dirty));
    Add(std::move(pss));
  }

  void WaitCpu() {
    const std::string name =
        "CPU waiting " + std::to_string(options_.wait_ms / 1000) + " s at a prompt, socket";
    if (!Wanted(name)) return;
    Figure f{name, "the block read", {}, {}, {}};
    Door door(options_, dir_, LineKind::kSocket, false);
    door.Expect(kPromptEnd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the prompt's last writes
    const double before = door.CpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.wait_ms));
    const double cpu = door.CpuMs() - before;
    const double block = BlockReadMs(nodelist_);
    f.value.push_back(cpu);
    f.ratio.push_back(cpu / block);
    f.note = "one wait";
    door.Quit();
    Add(std::move(f));
  }

  void Print() const {
    std::printf("\n%-66s %10s %4s %22s  %s\n", "figure", "median", "", "x floor (min-max)",
                "floor; notes");
    for (const Figure& f : figures_) {
      char ratio[64];
      std::snprintf(ratio, sizeof ratio, "%.3g (%.3g-%.3g)", Median(f.ratio),
                    *std::min_element(f.ratio.begin(), f.ratio.end()),
                    *std::max_element(f.ratio.begin(), f.ratio.end()));
      std::printf("%-66s %10.4g %-4s %22s  x %s%s%s\n", f.name.c_str(), Median(f.value),
                  f.unit.c_str(), ratio, f.floor.c_str(), f.note.empty() ? "" : "; ",
                  f.note.c_str());
    }
    std::printf("\nfloors, median of every pair:\n");
    for (const auto& [floor, values] : floor_values_)
      std::printf("  %-72s %10.4g\n", floor.c_str(), Median(values));
    if (peak_rss_kib_ > 0)
      std::printf("peak RSS of any search run %.2f MiB\n",
                  static_cast<double>(peak_rss_kib_) / 1024.0);
  }

 private:
  // The tiny static program, converting EXITINFO.BBS in the node `dir` unless it is empty.
  std::vector<std::string> FloorCommand(const std::string& dir) const {
    std::vector<std::string> command{options_.floor_program,
                                     "for Help)" + tarvelin::testing::kPromptEnd};
    if (!dir.empty()) command.push_back(dir + "/drop");
    return command;
  }

  Memory MedianMemory(int count, bool floor) {
    // A program file just written (a fresh build) has dirty pages in the page cache, which
    // smaps counts as the private dirty memory of the one process mapping them: written out
    // first, so that only the process's own memory is counted.
    SyncFile(floor ? options_.floor_program : options_.door);
    std::vector<std::unique_ptr<Door>> doors;
    for (int i = 0; i < count; ++i) {
      const std::string dir = MakeExtraNode(dir_, i);
      doors.push_back(
          std::make_unique<Door>(options_, dir, LineKind::kSocket, false, Stdout::kHeadless,
                                 floor ? FloorCommand(dir) : std::vector<std::string>{}));
    }
    std::vector<double> dirty, pss;
    for (auto& door : doors) door->Expect(kPromptEnd);
    for (auto& door : doors) {
      const Memory m = MemoryOf(door->pid());
      dirty.push_back(m.private_dirty);
      pss.push_back(m.pss);
    }
    for (auto& door : doors) door->Quit();
    return {Median(dirty), Median(pss)};
  }

  void Add(Figure f) {
    std::fprintf(stderr, "  %s: %.4g %s, %.3g x floor\n", f.name.c_str(), Median(f.value),
                 f.unit.c_str(), Median(f.ratio));
    std::vector<double>& floors = floor_values_[f.floor + " (" + f.unit + ")"];
    for (std::size_t i = 0; i < f.value.size(); ++i)
      if (f.ratio[i] > 0) floors.push_back(f.value[i] / f.ratio[i]);
    figures_.push_back(std::move(f));
  }

  Options options_;
  std::string dir_, nodelist_;
  std::unique_ptr<MappedList> mapped_;
  std::vector<Figure> figures_;
  std::map<std::string, std::vector<double>> floor_values_;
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
      for (const auto& [field_name, text, field] :
           {std::tuple{"Name", "NOSUCHBOARD", 'a'}, std::tuple{"Node", "77777", 'n'}}) {
        const std::string scan = std::string("no-match ") + field_name + " scan, ";
        bench.Search(scan + "first search, " + on, kind, text, field, Which::kFirst,
                     field == 'a' ? "first dot of the Name scan, " + on : "");
        bench.Search(scan + "second search, " + on, kind, text, field, Which::kSecond);
        bench.Search(scan + "later searches, " + on, kind, text, field, Which::kLater);
      }
    }
    for (LineKind kind : {LineKind::kSocket, LineKind::kPty}) {
      const std::string on = KindName(kind);
      bench.OutputHeavy("output-heavy search, OUTBUFF off, " + on, kind, false, "texas", 'a');
      bench.OutputHeavy("output-heavy search, OUTBUFF=ON, " + on, kind, true, "texas", 'a');
    }
    bench.FirstByte(LineKind::kSocket, Stdout::kHeadless);
    bench.FirstByte(LineKind::kPty, Stdout::kHeadless);
    bench.FirstByte(LineKind::kSocket, Stdout::kHostPipe);
    bench.FirstByte(LineKind::kSocket, Stdout::kHeadless, true);
    for (int count : {1, 64, 256}) bench.IdleMemory(count);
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
