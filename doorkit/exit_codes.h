// Every exit code of the door: the errorlevel the BBS reads when the door has ended, and, beside
// the names, the one table of what each means. Codes 1 to 6 are the kit's own ends; any other
// code is an I/O error number (platform/files/io_error.h: 2 to 5, 100, 101, 103) or one of the
// two runtime codes below. The platform layer ends the program with the codes it defines
// itself; they are named here so that one table holds them all.
//
// An end that says why (program_end.h) is reported in its own words; one that does not (a
// normal end, a lost carrier with no reason from the line) in the words of this table. Standard
// error and the door log take them from here, and the README's and the manual page's tables of
// exit codes are held against it by a test.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/files/io_error.h"
#include "platform/program_end.h"
#include "platform/termination.h"

namespace tarvelin::doorkit {

// A normal end; also a local session that nobody can type in. (The application's start-up
// failures end with the I/O error number of the open that failed, or kExitNotANodelist.)
inline constexpr int kExitNormal = 0;
// The carrier is gone; also a hang-up or stop signal (SIGHUP, SIGTERM, SIGINT), which for the
// BBS means the same: the caller is gone.
inline constexpr int kExitCarrierLost = 1;
inline constexpr int kExitTimeUsedUp = 2;
inline constexpr int kExitInactive = 3;
// The kit finds no EXITINFO.BBS: at session start (when no other drop file stands in for the
// caller's record), for a display file, or converting it back.
inline constexpr int kExitNoExitInfo = 4;
// The kit finds no DORINFO<n>.DEF, nor DOOR32.SYS or DOOR.SYS.
inline constexpr int kExitNoDorInfo = 5;
// Another door runs on this node (it holds the node's lock): refused with the code of a node
// without its drop files.
inline constexpr int kExitNodeInUse = 5;
// The drop-file directory cannot be entered, or cannot be listed (so no drop file can be looked
// for in it).
inline constexpr int kExitNoDirectory = 6;
// QNL_DAT.BBS opens but is no compiled nodelist (a text nodelist, an archive): DOS's error
// number for a file of the wrong format.
inline constexpr int kExitNotANodelist = 11;
// The runtime's "heap overflow" and "unhandled exception".
inline constexpr int kExitOutOfMemory = platform::kExitOutOfMemory;
inline constexpr int kExitUnexpectedError = platform::kExitUnexpectedError;

static_assert(platform::kExitTerminated == kExitCarrierLost,
              "a stop signal ends the door as a lost carrier does");

// ---- The table of endings ----

// Several codes are both a kit end and a DOS I/O error number; which one an end was depends on
// whether the caller's session had started (before it no minute is charged and no key awaited,
// so 2 and 3 are I/O errors there; 5 before it is the kit's missing DORINFO file).
enum class EndingWhen { kAlways, kBeforeSession, kInSession };

struct Ending {
  int code;
  EndingWhen when;
  std::string_view meaning;
};

// The kit's and the runtime's ends. The first row of a code is the one its documentation
// names.
inline constexpr Ending kEndings[] = {
    {kExitNormal, EndingWhen::kInSession, "normal end"},
    {kExitNormal, EndingWhen::kBeforeSession,
     "ended before the caller's session (see the local console)"},
    {kExitCarrierLost, EndingWhen::kAlways, "carrier lost"},
    {kExitTimeUsedUp, EndingWhen::kInSession, "the caller's time is used up"},
    {kExitInactive, EndingWhen::kInSession, "the caller was inactive"},
    {kExitNoExitInfo, EndingWhen::kAlways, "EXITINFO.BBS not found"},
    {kExitNoDorInfo, EndingWhen::kBeforeSession,
     "none of DORINFO<n>.DEF, DOOR32.SYS and DOOR.SYS found"},
    {kExitNoDirectory, EndingWhen::kAlways, "the drop-file directory cannot be entered or listed"},
    {kExitNotANodelist, EndingWhen::kAlways, "QNL_DAT.BBS is not a compiled nodelist"},
    {kExitOutOfMemory, EndingWhen::kAlways, "out of memory"},
    {kExitUnexpectedError, EndingWhen::kAlways, "an unexpected internal error"},
};

// The DOS I/O error numbers and their DOS meanings.
struct IoErrorMeaning {
  int code;
  std::string_view meaning;
};
inline constexpr IoErrorMeaning kIoErrorMeanings[] = {
    {platform::kFileNotFound, "file not found"},
    {platform::kPathNotFound, "path not found"},
    {platform::kTooManyOpenFiles, "too many open files"},
    {platform::kAccessDenied, "access denied"},
    {platform::kReadPastEnd, "read past end or short read"},
    {platform::kDiskWriteError, "write failure or disk full"},
    {platform::kFileNotOpen, "file not open"},
};

// What exit code `code` means by the table: the kit's end for the code at that point, or
// "I/O error N (meaning)" ("other" for a number the table does not hold).
std::string EndingText(int code, bool session_started);

// The words for an end: its own reason when it gave one, otherwise EndingText.
std::string EndWords(const platform::ProgramEnd& end, bool session_started);

}  // namespace tarvelin::doorkit
