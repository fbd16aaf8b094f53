// How fast tarvelin-nlc compiles a large nodelist and how much memory it takes, run as the
// sysop runs it: the built binary in a process of its own, from reading the file to the
// renamed output, its peak resident set measured by the kernel.
//
//     build/nlc_bench [LINES...]      (default: 1000000 10000000)
//
// Figures are printed beside baselines measured in the same run: the time to copy the input
// file over an older copy through a flushed and renamed temporary file (what any program that
// reads that much and replaces a file as safely pays), and
// the peak resident set of `tarvelin-nlc --version` (the program's own size). The goals: one
// million lines in under half a second, and a peak resident set of at most 32 MiB whatever
// the input.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/nlc/nodelist_text.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Writes a nodelist of the given number of lines to path, a block at a time: one Zone, Regions
// and Hosts every few hundred lines, plain nodes with the odd Hub, Pvt, Hold and Down, internet
// flags on a third of them, and the CRC on the first line. Returns its size.
std::uintmax_t WriteNodelist(const std::string& path, long lines) {
  static const char* const kKinds[] = {"", "", "", "", "", "", "Hub", "Pvt", "Hold", "Down"};
  // The body first, to know its CRC; the first line is written in front of it afterwards.
  const std::string body_path = path + ".body";
  std::FILE* body = std::fopen(body_path.c_str(), "wb");
  tarvelin::nlc::NodelistCrc crc;
  std::string block;
  auto put = [&](const char* line) {
    block += line;
    if (block.size() > (1 << 20)) {
      crc.AddBytes(block);
      std::fwrite(block.data(), 1, block.size(), body);
      block.clear();
    }
  };
  put("Zone,9,Bench_Zone,Benchville,Zed_Coordinator,000-555-0000,33600,CM,XA\r\n");
  long net = 100, node = 0;
  for (long i = 2; i < lines; ++i) {
    char line[200];
    if (i % 400 == 2) {
      ++net;
      node = 0;
      std::snprintf(line, sizeof line,
                    "%s,%ld,Bench_Net_%ld,Bench_City_%ld,Net_Coordinator,000-555-%04ld,9600,CM\r\n",
                    net % 10 == 1 ? "Region" : "Host", net, net, net, net % 10000);
    } else if (i % 3 == 0) {
      ++node;
      std::snprintf(line, sizeof line,
                    "%s,%ld,Generated_System_%ld_BBS,Some_Town_%ld_TX,Sysop_%ld,-Unpublished-,"
                    "33600,CM,INA:bbs%ld.example.org,IBN,ITN\r\n",
                    kKinds[i % 10], node, i, net, i, i);
    } else {
      ++node;
      std::snprintf(line, sizeof line,
                    "%s,%ld,Generated_System_%ld_BBS,Some_Town_%ld_TX,Sysop_%ld,000-555-%04ld,"
                    "%d,CM,XA,V34\r\n",
                    kKinds[i % 10], node, i, net, i, i % 10000, i % 3 ? 28800 : 14400);
    }
    put(line);
  }
  crc.AddBytes(block);
  std::fwrite(block.data(), 1, block.size(), body);
  std::fclose(body);

  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::fprintf(out, ";A Bench Nodelist for Friday, January 1, 1999 -- Day number 001 : %05u\r\n",
               crc.value());
  body = std::fopen(body_path.c_str(), "rb");
  std::vector<char> buf(1 << 20);
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), body)) > 0;)
    std::fwrite(buf.data(), 1, n, out);
  std::fclose(body);
  std::fputc('\x1A', out);
  std::fclose(out);
  std::filesystem::remove(body_path);
  return std::filesystem::file_size(path);
}

struct ChildRun {
  int status = -1;
  double ms = 0;
  double max_rss_mib = 0;
  double cpu_ms = 0;  // user and system time; the rest of ms is waiting for the disk
};

// Runs the compiler with args; its output is thrown away, its resources measured.
ChildRun RunCompiler(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  static std::string nlc = TARVELIN_NLC_PATH;
  argv.push_back(nlc.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ChildRun run;
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  run.ms = MsSince(start);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.max_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  return run;
}

// The baseline for time: copying the file the way the compiler writes its output, to a
// temporary file that is flushed to disk and renamed over the copy made before (whose blocks the
// file system then frees, as it frees those of the old output), the directory flushed after.
double CopyMs(const std::string& from, const std::string& to) {
  const std::string temporary = to + ".tmp";
  const auto start = Clock::now();
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buf(1 << 20);
  for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
    if (::write(out, buf.data(), static_cast<std::size_t>(n)) != n) break;
  ::fsync(out);
  ::close(out);
  ::close(in);
  std::filesystem::rename(temporary, to);
  const int dir = ::open(std::filesystem::path(to).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(dir);
  ::close(dir);
  return MsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {1000000, 10000000};

  const char* tmp = std::getenv("TMPDIR");
  std::string dir_template =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/nlc_bench_XXXXXX";
  if (!mkdtemp(dir_template.data())) return 1;
  const std::filesystem::path dir = dir_template;
  const std::string input = (dir / "NODELIST.001").string();
  const std::string output = (dir / "QNL_DAT.BBS").string();

  const ChildRun idle = RunCompiler({"--version"});
  std::printf("baseline: tarvelin-nlc --version peaks at %.1f MiB resident\n", idle.max_rss_mib);
  int failed = 0;
  for (long lines : sizes) {
    const std::uintmax_t bytes = WriteNodelist(input, lines);
    // The copy and the output exist before each timed run, as the old list does for a sysop.
    CopyMs(input, (dir / "copy").string());
    RunCompiler({"-q", "--internet", "--max-size", "4096", "-o", output, input});
    const int runs = lines <= 2000000 ? 7 : 2;
    std::vector<double> ms, copy_ms, cpu_ms;
    double rss = 0;
    for (int run = 0; run < runs; ++run) {
      copy_ms.push_back(CopyMs(input, (dir / "copy").string()));
      // Beyond the default bound of 256 MiB a text this big has to be allowed explicitly.
      const ChildRun r =
          RunCompiler({"-q", "--internet", "--max-size", "4096", "-o", output, input});
      if (r.status != 0) {
        std::fprintf(stderr, "compile of %ld lines failed with status %d\n", lines, r.status);
        ++failed;
        break;
      }
      ms.push_back(r.ms);
      cpu_ms.push_back(r.cpu_ms);
      rss = std::max(rss, r.max_rss_mib);
    }
    if (ms.empty()) continue;
    std::sort(ms.begin(), ms.end());
    std::sort(copy_ms.begin(), copy_ms.end());
    std::sort(cpu_ms.begin(), cpu_ms.end());
    const double median = ms[ms.size() / 2], copy = copy_ms[copy_ms.size() / 2];
    const auto records = std::filesystem::file_size(output) / 125;
    std::printf(
        "%ld lines (%.0f MiB) into %ju records: median %.0f ms, best %.0f ms over %zu runs = "
        "%.2fx the time to copy the input (%.0f ms); %.0f ms per million lines (goal: under "
        "500)\n",
        lines, static_cast<double>(bytes) / (1 << 20), static_cast<std::uintmax_t>(records), median,
        ms.front(), ms.size(), median / copy, copy, median * 1e6 / static_cast<double>(lines));
    std::printf(
        "    of which CPU (user and system) %.0f ms; the rest waits for the disk (the output "
        "is flushed and renamed over the old one)\n",
        cpu_ms[cpu_ms.size() / 2]);
    std::printf("    peak resident set %.1f MiB = %.2fx that of --version (bound: 32 MiB)%s\n", rss,
                rss / idle.max_rss_mib, rss <= 32 ? "" : "  OVER THE BOUND");
    if (rss > 32) ++failed;
  }
  std::filesystem::remove_all(dir);
  return failed ? 1 : 0;
}
