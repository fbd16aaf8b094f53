// Helpers of the compiler's tests: the fixture lists, and nodediffs made from two lists the way
// a nodelist publisher makes them.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "nodelist/nodelist.h"
#include "support/temp_dir.h"
#include "tools/nlc/nlc_cli.h"

namespace tarvelin::nlc::testing {

inline const std::string kTestData = std::string(TARVELIN_SOURCE_DIR) + "/tools/nlc/testdata/";

// Four consecutive weekly editions of a made-up network, in distribution form (CR LF, Ctrl-Z,
// the CRC on the first line), across a year's end: days 346, 353 and 360 of 1997, day 2 of 1998.
inline const std::vector<std::string> kWeeks = {"NODELIST.346", "NODELIST.353", "NODELIST.360",
                                                "NODELIST.002"};

inline std::string Slurp(const std::string& path) {
  return ::tarvelin::testing::ReadWholeFile(path).value_or("");
}

inline void Spit(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Week(std::size_t i) {
  return Slurp(kTestData + "weeks/" + kWeeks[i]);
}

// The lines of a CR LF text up to its Ctrl-Z.
inline std::vector<std::string> CrLfLines(std::string_view text) {
  text = text.substr(0, text.find('\x1A'));
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    lines.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
  }
  return lines;
}

// The nodediff that makes new_text from old_text: the old list's first line, then A, C and D
// commands from a longest common subsequence of the lines, CR LF and a Ctrl-Z at the end.
inline std::string MakeNodediff(std::string_view old_text, std::string_view new_text) {
  const std::vector<std::string> a = CrLfLines(old_text), b = CrLfLines(new_text);
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::string out = a.at(0) + "\r\n";
  char run = 0;
  std::vector<std::string> added;
  std::size_t count = 0;
  auto flush = [&] {
    if (run) out += run + std::to_string(count) + "\r\n";
    for (const auto& line : added) out += line + "\r\n";
    added.clear();
    count = 0;
  };
  auto step = [&](char c) {
    if (c != run) flush();
    run = c;
    ++count;
  };
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j] && lcs[i][j] == lcs[i + 1][j + 1] + 1) {
      step('C');
      ++i, ++j;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      step('D');
      ++i;
    } else {
      step('A');
      added.push_back(b[j++]);
    }
  }
  flush();
  return out + "\x1A";
}

// One record as the door reads it back: "kind zone:net/node|name|city|phone|baud|cost".
inline std::string Describe(const nodelist::NodelistRecord& r) {
  std::ostringstream s;
  s << int(r.Kind()) << " " << r.Zone() << ":" << r.Net() << "/" << r.Node() << "|" << r.Name()
    << "|" << r.City() << "|" << r.Phone() << "|" << r.U16(nodelist::nodelist_layout::kBaud) << "|"
    << r.Cost();
  return s.str();
}

// Reads a compiled QNL_DAT.BBS back through the door's own reader.
inline std::vector<std::string> ReadBack(const std::string& path) {
  auto file = platform::RecordFile::Open(path);
  EXPECT_TRUE(file.has_value()) << path;
  std::vector<std::string> out;
  if (!file) return out;
  nodelist::NodelistFile nodelist(std::move(*file));
  nodelist.Rewind();
  while (!nodelist.AtEnd()) {
    nodelist.ReadNext();
    out.push_back(Describe(nodelist.current()));
  }
  return out;
}

// The same description of records held in memory.
inline std::vector<std::string> Records(const std::string& bytes) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at + 125 <= bytes.size(); at += 125) {
    nodelist::NodelistRecord r;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 125, r.bytes.begin());
    out.push_back(Describe(r));
  }
  return out;
}

// Runs the command line in-process in a scratch directory of its own.
class NlcRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/nlc_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The lists of the fixtures are of the 1990s: the warning of an old newest list is looked at
  // only by the tests that turn it on.
  int Run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = RunNodelistCompiler(
        args, out, err, RunTime{now_ != 0 ? now_ : std::time(nullptr), warn_old_});
    out_ = out.str();
    err_ = err.str();
    return status;
  }

  std::string dir_, out_, err_;
  bool warn_old_ = false;
  std::int64_t now_ = 0;  // 0: the clock's time
};

// Writes an archive (ZIP unless told) holding the named files.
inline std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files,
                           int (*set_format)(archive*) = archive_write_set_format_zip) {
  std::vector<char> buf(1 << 20);
  std::size_t used = 0;
  archive* a = archive_write_new();
  set_format(a);
  EXPECT_EQ(archive_write_open_memory(a, buf.data(), buf.size(), &used), ARCHIVE_OK);
  for (const auto& [name, data] : files) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    EXPECT_EQ(archive_write_data(a, data.data(), data.size()),
              static_cast<la_ssize_t>(data.size()));
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buf.data(), used);
}

}  // namespace tarvelin::nlc::testing
