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
#include <utility>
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

// The file or member name up to its first ".", in capitals: the network a list is of.
std::string BaseNameOf(std::string_view name);

// What the first lines of a text show it to be.
TextKind KindOfText(const std::vector<std::string>& first_lines);

// An archive of more members than this is refused: a nodelist archive holds a few.
inline constexpr int kMaxArchiveMembers = 1000;

// Looks at the beginning of every text of the input file, in the order they are stored.
// false with *error set ("cannot read: ...", "broken archive (...)", more members than
// kMaxArchiveMembers) when it cannot be read.
bool SurveyInput(const std::string& path, std::vector<SurveyedText>* texts, std::string* error);

// Archives kept open between the texts read from them, so that the members of one archive,
// read in the order stored, take one pass over it (and a solid 7-Zip archive is unpacked once,
// not once per member). It must outlive the texts opened with it.
class ArchiveCache {
 public:
  struct Cursor;
  ArchiveCache();
  ~ArchiveCache();
  ArchiveCache(const ArchiveCache&) = delete;
  ArchiveCache& operator=(const ArchiveCache&) = delete;

  // An archive of path open before its member-th entry, or nullptr.
  std::unique_ptr<Cursor> Take(const std::string& path, int member);
  void Give(const std::string& path, std::unique_ptr<Cursor> cursor);

 private:
  static constexpr std::size_t kIdleCursors = 8;
  std::vector<std::pair<std::string, std::unique_ptr<Cursor>>> idle_;
};

// A text opened for reading its lines; the file or archive stays open as long as this lives.
class OpenText {
 public:
  virtual ~OpenText() = default;
  virtual LineReader& lines() = 0;
};
// nullptr with *error set when the text cannot be opened. With a cache, an archive member is
// read on from where an earlier member of the same archive ended.
std::unique_ptr<OpenText> OpenTextForReading(const TextRef& ref, std::uint64_t max_bytes,
                                             std::string* error, ArchiveCache* cache = nullptr);

// Reads a whole small file (the cost table); false with *error set ("cannot read: ...").
bool ReadFileBytes(const std::string& path, std::string* contents, std::string* error);

}  // namespace tarvelin::nlc
