// The compile note: a short text file that tarvelin-nlc writes beside the nodelist it compiled,
// saying which lists it was compiled from and when, so that a sysop (and `tarvelin --check`)
// can tell how old the door's nodelist is without the text lists at hand.
//
// Its name is the nodelist's with the extension .SRC (QNL_DAT.BBS -> QNL_DAT.SRC; .src for a name
// in small letters), found in any letter case. It is a text of lines ending in LF:
//
//     # tarvelin-nlc: the lists the nodelist beside this note was compiled from
//     compiled 2026-12-20T19:57:28Z
//     list 2026-345 12345 ok 2688 NODELIST.Z50:NODELIST.345
//
// - "compiled" and the time the compiler ran, in UTC (ISO 8601).
// - One "list" line per list compiled, in the order compiled, with six fields separated by one
//   blank: the list's date as its first line gives it, as year and day number (ISO 8601 ordinal
//   date "YYYY-DDD"; "-" when the first line gives no day number; a first line with a day number
//   and no year gets the year that puts the day closest to the compile time); the CRC its first
//   line states (decimal, "-" when none); what checking it found ("ok", "mismatch", "none");
//   the systems written from it; and the list's name as the compiler's messages give it (FILE,
//   ARCHIVE:MEMBER, "+NODEDIFF" for each nodediff applied to it), to the end of the line, with
//   control characters shown as "?".
// - One "skipped" line per input that could not be read and was left out (--skip-missing):
//   "skipped newest NAME" when it may be the newest list of its network, so that the nodelist
//   lacks that network's newest list (the run then failed, though it wrote the nodelist),
//   "skipped other NAME" for any other; NAME as the compiler's messages give it, to the end of
//   the line.
// - Lines starting with "#", blank lines and lines of other keywords are ignored, so later
//   versions may add lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin::nodelist {

struct CompiledList {
  int year = 0;         // the list's date; 0 with day 0 when its first line gives none
  int day = 0;          // day number in the year, 1-366
  int stated_crc = -1;  // the CRC its first line states, -1 when none
  std::string check;    // "ok", "mismatch" or "none"
  std::uint64_t systems = 0;
  std::string name;

  bool has_date() const { return day > 0; }
  // The list's day as seconds since the epoch (00:00 UTC); only when has_date().
  std::int64_t DayTime() const;
};

// An input the compiler could not read and left out.
struct SkippedList {
  bool newest = false;  // it may be the newest list of its network
  std::string name;
};

struct CompileNote {
  std::int64_t compiled = 0;  // when the compiler ran, seconds since the epoch
  std::vector<CompiledList> lists;
  std::vector<SkippedList> skipped;
};

// The note's path for a nodelist's path: its name with the extension replaced by ".SRC" (".src"
// when the name has small letters only), in the
// nodelist's directory, resolved in any letter case (an existing note named otherwise is found).
std::string CompileNotePath(std::string_view nodelist_path);

// The note's text, as described above.
std::string FormatCompileNote(const CompileNote& note);

// Reads a note's text; nullopt with *error ("line 3: ...") when a line it knows is malformed or
// the "compiled" line is missing.
std::optional<CompileNote> ParseCompileNote(std::string_view text, std::string* error);

// Reads the note beside a nodelist (CompileNotePath); nullopt with *error ("cannot read
// /door/QNL_DAT.SRC: No such file or directory", or what ParseCompileNote says).
std::optional<CompileNote> ReadCompileNote(std::string_view nodelist_path, std::string* error);

// The year for a day number without one: of the years around when's, the one whose day comes
// closest to when (seconds since the epoch).
int YearForDay(int day, std::int64_t when);

// Seconds since the epoch at 00:00 UTC of the day-th day of year.
std::int64_t OrdinalDayTime(int year, int day);

}  // namespace tarvelin::nodelist
