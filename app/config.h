// TARVELIN.CFG: twelve lines of settings that the sysop writes by hand. Each value has a fixed
// capacity; a longer line is cut to it. Nothing is trimmed or case-converted, a missing line
// gives an empty setting (or the character 26 for a one-character setting).
//
//   1  (not used, 12)    5  SysopName (66)        9-12  VisitorFlags A-D (8 each)
//   2  QuickBbsPath (66) 6  BbsName (66)
//      (TARVELIN_DROP, when set and not empty, names the drop-file directory in its place:
//      one TARVELIN.CFG then serves every node, the host naming each node's directory)
//   3  NodelistPath (66) 7  ContinuePrompt (1 character; "Y" switches the prompt on)
//   4  NodeNumber (1)    8  VisitorSecurity (2)
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "doorkit/text.h"
#include "platform/console/console.h"

namespace tarvelin::app {

struct ProgramConfig {
  doorkit::Text<12> Line1;
  // Line 2 cut to 66, or TARVELIN_DROP cut to 128 (DropTooLong then says it was longer).
  doorkit::Text<128> QuickBbsPath;
  bool DropTooLong = false;
  bool DropFromEnvironment = false;  // TARVELIN_DROP named the drop-file directory
  doorkit::Text<66> NodelistPath;
  char NodeNumber = 26;
  doorkit::Text<66> SysopName;
  doorkit::Text<66> BbsName;
  char ContinuePrompt = 26;
  doorkit::Text<2> VisitorSecurity;
  std::array<doorkit::Text<8>, 4> VisitorFlags;
};

// The longest TARVELIN_DROP taken.
inline constexpr std::size_t kDropDirectoryCapacity = 128;

// Reads TARVELIN.CFG from the current directory. When it cannot be opened the message goes to
// the local console, tell_caller (when given) tells the caller, and the program ends with the
// I/O error number of the failed open (2, 3 or 5); a TARVELIN_DROP longer than
// kDropDirectoryCapacity ends it with 3 (path not found), as a name too long for DOS would.
ProgramConfig LoadConfig(platform::Console& console, const std::function<void()>& tell_caller = {});
// The same reading without a console: nothing, with the errno value in *error, when the file
// cannot be opened. TARVELIN_DROP is taken in place of line 2 here.
std::optional<ProgramConfig> ReadConfig(int* error);

// Sets the console library's text colour to light red (12) as its text-colour call does: the
// background is kept, blinking is switched off.
void SetLightRedText(platform::Console& console);

// A start-up failure of the application: the console cleared, a bell, light red text, the line,
// then tell_caller (when given: the caller's one line, see DoorKit::TellCallerBeforeSession)
// and the end of the program with the exit code. The reason (what failed, the path tried, the
// errno text) goes to standard error as the end's one line.
[[noreturn]] void StartupFailure(platform::Console& console, std::string_view message, int code,
                                 std::string reason, const std::function<void()>& tell_caller = {});

}  // namespace tarvelin::app
