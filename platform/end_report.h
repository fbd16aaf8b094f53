// Why the door ended, for the sysop. The local console is headless under most BBS packages, or
// cleared at once on a terminal, so every end other than a normal one also leaves one line on
// standard error, which BBS packages log:
//
//   tarvelin: DORINFO1.DEF not found in /sbbs/node1/ (exit 5)
//
// The place that ends the program records what failed (the path tried, the errno text) just
// before it ends it; the entry writes the line once, after the exit procedure and after the
// local console has been given back. Standard error is never written when it is the caller's
// line (inetd hands the socket over as descriptors 0, 1 and 2): the caller must not get our
// diagnostics.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarvelin::platform {

// Records the reason for the coming end; a later reason replaces an earlier one.
void RecordEndReason(std::string reason);
// The reason recorded, or empty. For the door log as much as for standard error.
const std::string& EndReason();
void ClearEndReason();

// "what PATH: errno text", the usual form of a failed system call on a file (no errno text
// for errno_value 0).
std::string FileFailureText(std::string_view what, std::string_view path, int errno_value);

// A directory as a reason names it: as given when absolute, otherwise after the current
// directory's path (the current directory itself for an empty text).
std::string DirectoryShown(std::string_view directory);

// The line for an end with exit code `code` and the recorded reason (a generic text by exit
// code when none was recorded), without the line end; control characters are shown as \xNN
// and an over-long reason is cut. Empty for a normal end: code 0 and no reason.
std::string EndReportLine(int code);

// Writes EndReportLine(code) and a line end to standard error, unless it is empty or standard
// error is the same open file as one of the caller's line's descriptors. Never blocks: what a
// full pipe does not take at once is dropped.
void WriteEndReport(int code, std::span<const int> caller_line_fds);

// "tarvelin: TEXT" on standard error in the same way, for what the sysop should know that is no
// end (a stale drop file passed over).
void WriteNotice(std::string_view text, std::span<const int> caller_line_fds);

}  // namespace tarvelin::platform
