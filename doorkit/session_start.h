// The drop files of a node's directory as the session start weighs them: which of DORINFO<n>.DEF,
// DOOR32.SYS and DOOR.SYS a session reads, and whether it uses EXITINFO.BBS. The session start
// decides through WeighDropFiles, and so does `tarvelin --check`, so the two cannot disagree.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/dropfile/dropfile.h"

namespace tarvelin::doorkit {

// Drop files written further apart than this are not of one run of the BBS: of the formats
// present, one written more than this before another is stale, an earlier caller's, never used.
inline constexpr std::int64_t kStaleMs = 5000;

// One drop file: the DOS name looked for (the directory prefix and the file name), whether it
// is there, when it was written (INT64_MAX when that cannot be read) and whether it is stale.
struct DropFileSeen {
  std::string name;
  bool present = false;
  bool stale = false;
  std::int64_t written_ms = 0;
};

// The drop files in the session start's order of preference, used the index of the one a
// session would read (-1 for none); exitinfo is EXITINFO.BBS, stale when written more than
// kStaleMs before the newest of the others: then a session does not use it and makes the
// caller's record in memory, as for a BBS that writes none.
struct DropFilesSeen {
  std::vector<DropFileSeen> files;
  int used = -1;
  DropFileSeen exitinfo;
  // The file used and why, where there was a choice: "DOOR32.SYS; DORINFO1.DEF not used,
  // written 3600 s before DOOR32.SYS; EXITINFO.BBS not used, ..."; empty otherwise. For the
  // door log's start line.
  std::string choice;
  // A stale file was passed over: the choice is a notice for the sysop too.
  bool passed_over_stale = false;
  // Why a session refuses to start on EXITINFO.BBS, empty when it does not: a symbolic link
  // of another account in its place, which the door never follows ("/sbbs/node1/EXITINFO.BBS
  // is a symbolic link of another account (bbs, uid 1001): not followed; ..."; the end is I/O
  // error 5).
  std::string exitinfo_refusal;
};

// prefix: the drop-file directory with its separator, or empty for the current directory.
DropFilesSeen WeighDropFiles(std::string_view prefix, char node_char);

// Whether TARVELIN.CFG's node character can stand in DORINFO<n>.DEF's name: a printable
// character other than a blank, the wildcards * and ? and the separators / and \. Any other
// (an empty line 4 reads as CR) names no DORINFO file, and only DOOR32.SYS and DOOR.SYS are
// looked for.
bool NodeCharacterNamesAFile(char node_char);

// EXITINFO.BBS as the session start finds it: not there (the caller's record is made in memory),
// stale (an earlier caller's, passed over as if not there), in the BBS's 644-byte layout
// (converted for the session), or in the door's (any other size). FindExitInfo tells the three
// kinds of a file by its size alone.
enum class ExitInfoKind { kNone, kStale, kQuickBbs, kDoorLayout };
ExitInfoKind FindExitInfo(std::string_view name);
// Reads the first out.size() bytes of EXITINFO.BBS, opened for reading and writing as the
// session needs it; a failure ends the program with its I/O error. The path it was found under.
std::string ReadExitInfo(std::string_view name, std::span<std::uint8_t> out);
// Reads EXITINFO.BBS of that kind as the session would (the BBS's whole record, or the door's
// layout; nothing for kNone or kStale), keeping nothing: a failure ends the program with the
// session's I/O error.
void LookAtExitInfo(std::string_view name, ExitInfoKind kind);

// What the session start reads, read by its own functions: the drop-file directory entered, the
// drop files weighed by WeighDropFiles (a foreign EXITINFO.BBS link refused), the drop file used
// found and read, EXITINFO.BBS found and its record read unless it is stale. Ends the program
// (a ProgramEnd) where the session start would, with its code and reason; writes, converts and
// locks nothing. For `tarvelin --check`.
struct SessionFilesSeen {
  DropFilesSeen weighed;
  std::string drop_file;  // the DOS name of the drop file used
  dropfile::SessionValues values;
  ExitInfoKind exitinfo = ExitInfoKind::kNone;
};
SessionFilesSeen LookAtSessionFiles(std::string_view directory, char node_char);

}  // namespace tarvelin::doorkit
