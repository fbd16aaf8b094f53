// --version and --help (-h): the only first parameters that print something, and the usage and
// manual page naming exactly the environment variables the door reads.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "support/temp_dir.h"
#include "tarvelin_version.h"

namespace tarvelin::app {
namespace {

TEST(CommandLineTest, VersionAndHelpAsTheFirstOfOneOrTwoParameters) {
  const std::string version = std::string(kVersionLine) + "\n";
  EXPECT_EQ(InformationRequest({"--version"}), version);
  EXPECT_EQ(InformationRequest({"--version", "1:2/3"}), version);
  EXPECT_EQ(InformationRequest({"--help"}), UsageText());
  EXPECT_EQ(InformationRequest({"--help", "x"}), UsageText());
  EXPECT_EQ(InformationRequest({"-h"}), UsageText());
  EXPECT_EQ(InformationRequest({"-h", "x"}), UsageText());

  // Everything else goes to the run modes as before: no mode, a mode, or three parameters.
  const std::vector<std::vector<std::string>> run_modes = {
      {},
      {"/V"},
      {"/V", "1:2/3"},
      {"/?"},
      {"-v"},
      {"--Version"},
      {"--HELP"},
      {"--version "},
      {"--versions"},
      {"-version"},
      {"x", "--version"},
      {"--version", "a", "b"},  // three parameters: search mode
      {"--help", "a", "b"},
      {"-h", "a", "b"},
      {"-H"},
      {"help"},
  };
  for (const auto& params : run_modes) {
    std::string label;
    for (const auto& p : params) label += "[" + p + "]";
    EXPECT_FALSE(InformationRequest(params).has_value()) << label;
  }
}

TEST(CommandLineTest, VersionComesFromTheProjectVersion) {
  EXPECT_STREQ(kVersion, TARVELIN_PROJECT_VERSION);
  const std::string line = kVersionLine;
  const std::string expected = std::string("tarvelin ") + TARVELIN_PROJECT_VERSION;
  if (std::string(kGitCommit).empty()) {
    EXPECT_EQ(line, expected);
  } else {
    EXPECT_EQ(line, expected + " (git " + kGitCommit + ")");
    EXPECT_TRUE(std::regex_match(kGitCommit, std::regex("[0-9a-f]{7,40}(-modified)?")))
        << kGitCommit;
  }
  EXPECT_EQ(UsageText().rfind(line + " - ", 0), 0u);
}

// The names of environment variables in a text (COM1..COM4 count as one name, TARVELIN_COM);
// in source code only the names that begin a string literal.
std::set<std::string> VariablesIn(const std::string& text, bool in_source = false) {
  static const std::regex name("(TARVELIN_[A-Z_]*[A-Z]|OUTBUFF)");
  static const std::regex literal("\"(TARVELIN_[A-Z_]*[A-Z]|OUTBUFF)");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), in_source ? literal : name);
       it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

std::string ReadFile(const std::filesystem::path& path) {
  return testing::ReadWholeFile(path.string()).value_or("");
}

// The section of a man page source from ".SH NAME" to the next ".SH".
std::string ManSection(const std::string& page, const std::string& name) {
  const std::size_t start = page.find("\n.SH " + name + "\n");
  if (start == std::string::npos) return "";
  const std::size_t end = page.find("\n.SH ", start + 1);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(CommandLineTest, UsageAndManualNameEveryVariableTheDoorReads) {
  // What the door's own sources ask the environment for (tests and benchmarks aside).
  const std::filesystem::path top = TARVELIN_SOURCE_DIR;
  std::set<std::string> read;
  for (const char* folder : {"platform", "doorkit", "app"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top / folder)) {
      const std::string file = entry.path().filename().string();
      if (file.ends_with("_test.cpp") || !(file.ends_with(".cpp") || file.ends_with(".h")))
        continue;
      if (file == "command_line.cpp") continue;  // the usage text itself
      for (const auto& n : VariablesIn(ReadFile(entry.path()), true)) read.insert(n);
    }
  }
  for (const auto& n : VariablesIn(ReadFile(top / "main.cpp"), true)) read.insert(n);
  ASSERT_TRUE(read.count("TARVELIN_LINE")) << "the scan of the sources found nothing";

  const std::string usage = UsageText();
  EXPECT_EQ(VariablesIn(usage.substr(usage.find("environment:"))), read);
  const std::string page = ReadFile(top / "man/tarvelin.1.in");
  EXPECT_EQ(VariablesIn(ManSection(page, "ENVIRONMENT")), read);
}

}  // namespace
}  // namespace tarvelin::app
