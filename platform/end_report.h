// Why the door ended, for the sysop. The local console is headless under most BBS packages, or
// cleared at once on a terminal, so every end other than a normal one also leaves one line on
// standard error, which BBS packages log:
//
//   tarvelin: DORINFO1.DEF not found in /sbbs/node1/ (exit 5)
//
// The place that ends the program says what failed (the path tried, the errno text) in the
// end itself (program_end.h); the entry writes the line once, after the exit procedure and after
// the local console has been given back, in the words the door log uses too. Standard error is
// never written when it is the caller's line (inetd hands the socket over as descriptors 0, 1 and
// 2): the caller must not get our diagnostics.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarvelin::platform {

// "what PATH: errno text", the usual form of a failed system call on a file (no errno text
// for errno_value 0).
std::string FileFailureText(std::string_view what, std::string_view path, int errno_value);

// A directory as a reason names it: as given when absolute, otherwise after the current
// directory's path (the current directory itself for an empty text).
std::string DirectoryShown(std::string_view directory);

// text with its control characters (0 to 31 and 127) shown as \xNN, as the end's line shows
// them, so that nothing in it acts on the terminal that shows it.
std::string ControlsShown(std::string_view text);

// The line for an end with exit code `code` for the reason given, without the line end;
// control characters are shown as \xNN and an over-long reason is cut. Empty for an empty
// reason (an end that leaves no line).
std::string EndReportLine(int code, std::string_view reason);

// Writes EndReportLine(code, reason) and a line end to standard error, unless it is empty or
// standard error is the same open file as one of the caller's line's descriptors. Never blocks:
// what a full pipe does not take at once is dropped.
void WriteEndReport(int code, std::string_view reason, std::span<const int> caller_line_fds);

// "tarvelin: TEXT" on standard error in the same way, for what the sysop should know that is no
// end (a stale drop file passed over).
void WriteNotice(std::string_view text, std::span<const int> caller_line_fds);

}  // namespace tarvelin::platform
