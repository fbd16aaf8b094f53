// Prints how long tarvelin-nlc takes to compile a generated nodelist of 100,000 lines, from
// reading the file to the renamed output, the same path as the command line. The goal is well
// under one second.
//
//     build/nlc_bench [LINES]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/nlc/nlc_cli.h"
#include "tools/nlc/nodelist_compiler.h"

namespace {

// A nodelist of the given number of lines: one Zone, Regions and Hosts every few hundred lines,
// plain nodes with the odd Hub, Pvt, Hold and Down, and a CRC on the first line.
std::string GenerateNodelist(long lines) {
  static const char* const kKinds[] = {"", "", "", "", "", "", "Hub", "Pvt", "Hold", "Down"};
  std::string body;
  body.reserve(static_cast<std::size_t>(lines) * 80);
  body += "Zone,9,Bench_Zone,Benchville,Zed_Coordinator,000-555-0000,33600,CM,XA\r\n";
  long net = 100, node = 0;
  for (long i = 2; i < lines; ++i) {
    char line[160];
    if (i % 400 == 2) {
      ++net;
      node = 0;
      std::snprintf(line, sizeof line,
                    "%s,%ld,Bench_Net_%ld,Bench_City_%ld,Net_Coordinator,000-555-%04ld,9600,CM\r\n",
                    net % 10 == 1 ? "Region" : "Host", net, net, net, net % 10000);
    } else {
      ++node;
      std::snprintf(line, sizeof line,
                    "%s,%ld,Generated_System_%ld_BBS,Some_Town_%ld_TX,Sysop_%ld,000-555-%04ld,"
                    "%d,CM,XA,V34\r\n",
                    kKinds[i % 10], node, i, net, i, i % 10000, i % 3 ? 28800 : 14400);
    }
    body += line;
  }
  tarvelin::nlc::NodelistCrc crc;
  crc.AddBytes(body);
  char first[100];
  std::snprintf(first, sizeof first,
                ";A Bench Nodelist for Friday, January 1, 1999 -- Day number 001 : %05u\r\n",
                crc.value());
  return first + body + "\x1A";
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 100000;
  char dir_template[] = "/tmp/nlc_bench_XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::filesystem::path dir = dir_template;
  const std::string input = (dir / "NODELIST.001").string();
  std::ofstream(input, std::ios::binary) << GenerateNodelist(lines);

  std::vector<double> ms;
  int status = 0;
  for (int run = 0; run < 7; ++run) {
    std::ostringstream out, err;
    const auto start = std::chrono::steady_clock::now();
    status = tarvelin::nlc::RunNodelistCompiler({"-q", "-o", dir.string(), input}, out, err);
    const auto stop = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    if (status != 0 || !err.str().empty()) {
      std::fprintf(stderr, "compile failed (%d): %s", status, err.str().c_str());
      break;
    }
  }
  const auto size = std::filesystem::file_size(dir / "QNL_DAT.BBS");
  std::filesystem::remove_all(dir);
  if (status != 0) return 1;
  std::sort(ms.begin(), ms.end());
  std::printf(
      "compiled %ld nodelist lines into %ju records (%ju bytes): median %.1f ms, best %.1f ms"
      " over %zu runs\n",
      lines, static_cast<std::uintmax_t>(size / 125), static_cast<std::uintmax_t>(size),
      ms[ms.size() / 2], ms.front(), ms.size());
  return 0;
}
