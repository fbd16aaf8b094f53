// Reading the compiler's inputs: nodelist texts and nodediffs, as files or inside archives.
//
// An input file is either a text or an archive of texts (NODELIST.Znn and NODEDIFF.Znn are ZIP
// archives; 7-Zip and RAR archives are read as well). Archives are recognised by their
// contents, not their names. Every text is read as a stream, a block at a time, so memory stays
// the same whatever the size of a file or of an archive member.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/nlc/nodelist_text.h"

namespace tarvelin::nlc {

// One text: a file, or one member of an archive file.
struct TextRef {
  std::string path;
  int member = -1;          // the member's place among the archive's entries; -1: a plain file
  std::string member_name;  // as the archive gives it
  std::string label;        // for messages: "PATH" or "PATH:MEMBER" (the member name cut short)
  std::string base_name;    // the file or member name up to its first ".", in capitals
};

enum class TextKind {
  kList,   // a nodelist: begins with a comment or a nodelist line
  kDiff,   // a nodediff: its second line is an editing command
  kOther,  // anything else (FILE_ID.DIZ, READ.ME)
};

struct SurveyedText {
  TextRef ref;
  TextKind kind = TextKind::kOther;
  std::string first_line;
  std::optional<std::string> diff_to;  // nodediffs: the first line of the list it makes
};

// What the first lines of a text show it to be.
TextKind KindOfText(const std::vector<std::string>& first_lines);

// Looks at the beginning of every text of the input file, in the order they are stored.
// false with *error set ("cannot read: ...", "broken archive: ...") when it cannot be read.
bool SurveyInput(const std::string& path, std::vector<SurveyedText>* texts, std::string* error);

// A text opened for reading its lines; the file or archive stays open as long as this lives.
class OpenText {
 public:
  virtual ~OpenText() = default;
  virtual LineReader& lines() = 0;
};
// nullptr with *error set when the text cannot be opened.
std::unique_ptr<OpenText> OpenTextForReading(const TextRef& ref, std::uint64_t max_bytes,
                                             std::string* error);

// Reads a whole small file (the cost table); false with *error set ("cannot read: ...").
bool ReadFileBytes(const std::string& path, std::string* contents, std::string* error);

}  // namespace tarvelin::nlc
