// tarvelin-nlc's --help text and its man page describe the same program: the same options
// and the same sections, so neither can change without the other; and they, and the README's
// table, give the exit codes the compiler ends with.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tools/nlc/nlc_cli.h"

namespace tarvelin::nlc {
namespace {

// Every option named in a text: a word starting with one or two dashes and a lower-case
// letter, after a blank, an opening bracket, a bar or a comma.
std::set<std::string> OptionsIn(const std::string& text) {
  static const std::regex option(R"((?:^|[\s\[|,(])(--?[a-z][a-z-]*))");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

// The man page source without its comment lines.
std::string ManPageSource() {
  std::ifstream in(std::string(TARVELIN_SOURCE_DIR) + "/man/tarvelin-nlc.1.in");
  std::string text, line;
  while (std::getline(in, line)) {
    if (line.rfind(".\\\"", 0) == 0) continue;
    text += line + "\n";
  }
  return text;
}

// The man page as plain words: roff dashes, font changes and macro names undone.
std::string ManPageText() {
  std::string text = ManPageSource();
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  // Macro names (.B, .BR, .TP) start a line; what follows them is text.
  text = std::regex_replace(text, std::regex(R"((^|\n)\.[A-Za-z]+ ?)"), "$1 ");
  return text;
}

std::string HelpText() {
  std::ostringstream out, err;
  EXPECT_EQ(RunNodelistCompiler({"--help"}, out, err), kExitOk);
  return out.str();
}

TEST(NlcManualTest, HelpAndManPageNameTheSameOptions) {
  const std::string page = ManPageText();
  ASSERT_NE(page.find("tarvelin-nlc"), std::string::npos) << "man page not read";
  const std::set<std::string> help_options = OptionsIn(HelpText());
  EXPECT_TRUE(help_options.count("--output") && help_options.count("--version"));
  EXPECT_EQ(OptionsIn(page), help_options);
}

TEST(NlcManualTest, EverySectionOfTheHelpIsASectionOfTheManPage) {
  const std::string page = ManPageSource();
  std::istringstream help(HelpText());
  std::string line;
  int sections = 0;
  while (std::getline(help, line)) {
    // The help's section headings are the lines in capitals at the left margin.
    if (line.empty() || line[0] == ' ' || !std::regex_match(line, std::regex("[A-Z ]+"))) continue;
    ++sections;
    EXPECT_NE(page.find("\n.SH " + line + "\n"), std::string::npos) << line;
  }
  EXPECT_GE(sections, 5);
}

// The codes of the EXIT STATUS section of the help (lines "    N   text") or of the man page
// (".TP" then ".B N").
std::set<int> CodesIn(const std::string& text, const std::regex& code) {
  const std::size_t start = text.find("EXIT STATUS");
  EXPECT_NE(start, std::string::npos);
  const std::size_t end = text.find("EXAMPLES", start);
  const std::string section = text.substr(start, end - start);
  std::set<int> codes;
  for (auto it = std::sregex_iterator(section.begin(), section.end(), code);
       it != std::sregex_iterator(); ++it)
    codes.insert(std::stoi((*it)[1]));
  return codes;
}

// The codes of the README's table after "**Exit status of the compiler.**".
std::set<int> ReadmeCodes() {
  std::ifstream in(std::string(TARVELIN_SOURCE_DIR) + "/README.md");
  std::stringstream all;
  all << in.rdbuf();
  const std::string readme = all.str();
  const std::size_t start = readme.find("**Exit status of the compiler.**");
  EXPECT_NE(start, std::string::npos);
  std::istringstream lines(readme.substr(start));
  std::string line;
  std::set<int> codes;
  std::getline(lines, line);
  bool in_table = false;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(\| ([0-9]+) \|.*)"))) {
      codes.insert(std::stoi(m[1]));
      in_table = true;
    } else if (in_table || (!line.empty() && line[0] != '|')) {
      break;
    }
  }
  return codes;
}

TEST(NlcManualTest, HelpManPageAndReadmeGiveEveryExitCode) {
  const std::set<int> codes = {kExitOk, kExitFailed, kExitUsage, kExitNewestSkipped};
  EXPECT_EQ(CodesIn(HelpText(), std::regex(R"(\n    ([0-9]+)   )")), codes);
  EXPECT_EQ(CodesIn(ManPageSource(), std::regex(R"(\n\.TP\n\.B ([0-9]+)\n)")), codes);
  EXPECT_EQ(ReadmeCodes(), codes);
}

}  // namespace
}  // namespace tarvelin::nlc
