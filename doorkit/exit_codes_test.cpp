// The table of endings: the words an end without a reason of its own gets, and the README's and
// the manual page's tables of exit codes held against it.
#include "doorkit/exit_codes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tarvelin::doorkit {
namespace {

TEST(EndingsTest, TheWordsFollowTheCodeAndWhetherTheSessionHadStarted) {
  const struct {
    int code;
    bool started;
    const char* words;
  } cases[] = {
      {0, true, "normal end"},
      {0, false, "ended before the caller's session (see the local console)"},
      {1, true, "carrier lost"},
      {1, false, "carrier lost"},
      {2, true, "the caller's time is used up"},
      {2, false, "I/O error 2 (file not found)"},
      {3, true, "the caller was inactive"},
      {3, false, "I/O error 3 (path not found)"},
      {4, false, "EXITINFO.BBS not found"},
      {5, false, "none of DORINFO<n>.DEF, DOOR32.SYS and DOOR.SYS found"},
      {5, true, "I/O error 5 (access denied)"},
      {6, false, "the drop-file directory cannot be entered or listed"},
      {11, false, "QNL_DAT.BBS is not a compiled nodelist"},
      {100, true, "I/O error 100 (read past end or short read)"},
      {101, true, "I/O error 101 (write failure or disk full)"},
      {103, true, "I/O error 103 (file not open)"},
      {203, true, "out of memory"},
      {217, true, "an unexpected internal error"},
      {150, true, "I/O error 150 (other)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EndingText(c.code, c.started), c.words) << c.code << " " << c.started;
  // An end that says why is reported in its own words.
  EXPECT_EQ(EndWords(platform::ProgramEnd(1, "stopped by SIGTERM"), true), "stopped by SIGTERM");
  EXPECT_EQ(EndWords(platform::ProgramEnd(1), true), "carrier lost");
}

std::string ReadSource(const std::string& name) {
  std::ifstream in(std::string(TARVELIN_SOURCE_DIR) + "/" + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<int> Numbers(const std::string& text) {
  std::vector<int> out;
  const std::regex number("[0-9]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
       it != std::sregex_iterator(); ++it)
    out.push_back(std::stoi(it->str()));
  return out;
}

// What a document says of each code: the texts of every entry naming it, joined.
using CodeTexts = std::map<int, std::string>;

// The rows "| codes | text |" of the Markdown table that follows the line starting with `after`.
CodeTexts MarkdownTable(const std::string& doc, const std::string& after) {
  CodeTexts texts;
  std::istringstream in(doc.substr(doc.find(after)));
  std::string line;
  bool in_table = false;
  while (std::getline(in, line)) {
    if (line.starts_with("|")) {
      in_table = true;
      const std::size_t bar = line.find('|', 1);
      const std::string codes = line.substr(1, bar - 1);
      if (codes.find_first_of("0123456789") == std::string::npos) continue;  // heading
      for (const int code : Numbers(codes)) texts[code] += Lower(line.substr(bar + 1)) + " ";
    } else if (in_table) {
      break;
    }
  }
  return texts;
}

// The ".TP" entries of the manual page's EXIT STATUS section: the code line, then its text.
CodeTexts ManExitStatus(const std::string& page) {
  CodeTexts texts;
  const std::size_t start = page.find(".SH EXIT STATUS");
  const std::size_t end = page.find("\n.SH", start + 1);
  std::istringstream in(page.substr(start, end - start));
  std::string line;
  std::vector<int> codes;
  while (std::getline(in, line)) {
    if (line == ".TP") {
      codes.clear();
      std::getline(in, line);
      codes = Numbers(line);
      continue;
    }
    // Plain text: the italic n of DORINFOn.DEF written as <n>, as the table has it.
    line = std::regex_replace(line, std::regex(R"(\\fI([a-z]+)\\fR)"), "<$1>");
    for (const int code : codes) texts[code] += Lower(line) + " ";
  }
  return texts;
}

std::set<int> TableCodes() {
  std::set<int> codes;
  for (const Ending& e : kEndings) codes.insert(e.code);
  for (const IoErrorMeaning& e : kIoErrorMeanings) codes.insert(e.code);
  return codes;
}

void ExpectDocumentHoldsTheTable(const CodeTexts& doc, const std::string& which) {
  std::set<int> documented;
  for (const auto& [code, text] : doc) documented.insert(code);
  EXPECT_EQ(documented, TableCodes()) << which << ": the codes listed";
  std::set<int> seen;
  for (const Ending& e : kEndings) {
    if (!seen.insert(e.code).second) continue;  // a code's first row is the one documented
    const auto it = doc.find(e.code);
    if (it == doc.end()) continue;
    EXPECT_NE(it->second.find(Lower(std::string(e.meaning))), std::string::npos)
        << which << ", exit code " << e.code << ": \"" << e.meaning << "\" not in: " << it->second;
  }
}

TEST(EndingsTest, TheReadmeHoldsTheTable) {
  const std::string readme = ReadSource("README.md");
  ExpectDocumentHoldsTheTable(MarkdownTable(readme, "### Exit codes"), "README");
  // The I/O error numbers, each with the DOS meaning of the table.
  const CodeTexts io = MarkdownTable(readme, "I/O error numbers");
  std::set<int> listed;
  for (const auto& [code, text] : io) listed.insert(code);
  std::set<int> expected;
  for (const IoErrorMeaning& e : kIoErrorMeanings) {
    expected.insert(e.code);
    const auto it = io.find(e.code);
    if (it == io.end()) continue;
    EXPECT_TRUE(it->second.starts_with(" " + std::string(e.meaning) + " |"))
        << "I/O error " << e.code << ": " << it->second;
  }
  EXPECT_EQ(listed, expected);
}

TEST(EndingsTest, TheManualPageHoldsTheTable) {
  const CodeTexts man = ManExitStatus(ReadSource("man/tarvelin.1.in"));
  ExpectDocumentHoldsTheTable(man, "tarvelin(1)");
  for (const IoErrorMeaning& e : kIoErrorMeanings) {
    const auto it = man.find(e.code);
    if (it == man.end()) continue;
    const std::string entry = std::to_string(e.code) + " " + std::string(e.meaning);
    EXPECT_NE(it->second.find(entry), std::string::npos)
        << "tarvelin(1): \"" << entry << "\" not in: " << it->second;
  }
}

}  // namespace
}  // namespace tarvelin::doorkit
