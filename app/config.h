// TARVELIN.CFG: twelve lines of settings that the sysop writes by hand. Each value has a fixed
// capacity; a longer line is cut to it. Nothing is trimmed or case-converted, a missing line
// gives an empty setting (or the character 26 for a one-character setting).
//
//   1  (not used, 12)    5  SysopName (66)        9-12  VisitorFlags A-D (8 each)
//   2  QuickBbsPath (66) 6  BbsName (66)
//   3  NodelistPath (66) 7  ContinuePrompt (1 character; "Y" switches the prompt on)
//   4  NodeNumber (1)    8  VisitorSecurity (2)
#pragma once

#include <array>
#include <optional>
#include <string>

#include "doorkit/text.h"
#include "platform/console/console.h"

namespace tarvelin::app {

struct ProgramConfig {
  doorkit::Text<12> Line1;
  doorkit::Text<66> QuickBbsPath;
  doorkit::Text<66> NodelistPath;
  char NodeNumber = 26;
  doorkit::Text<66> SysopName;
  doorkit::Text<66> BbsName;
  char ContinuePrompt = 26;
  doorkit::Text<2> VisitorSecurity;
  std::array<doorkit::Text<8>, 4> VisitorFlags;
};

// Reads TARVELIN.CFG from the current directory. When it cannot be opened the message goes to
// the local console and the program ends with exit code 0.
ProgramConfig LoadConfig(platform::Console& console);
// The same reading without a console: nothing, with the errno value in *error, when the file
// cannot be opened.
std::optional<ProgramConfig> ReadConfig(int* error);

// Sets the console library's text colour to light red (12) as its text-colour call does: the
// background is kept, blinking is switched off.
void SetLightRedText(platform::Console& console);

// A start-up failure of the application: the console cleared, a bell, light red text, the line,
// and the end of the program with exit code 0. The reason (what failed, the path tried, the
// errno text) goes to standard error as the end's one line.
[[noreturn]] void StartupFailure(platform::Console& console, std::string_view message,
                                 std::string reason);

}  // namespace tarvelin::app
