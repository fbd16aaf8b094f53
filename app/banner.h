// The banner that opens both run modes, the instructions before the first search and the help
// behind "?". The sysop may replace the last two with Instruct.TXT and Help.TXT in the door's
// directory.
#pragma once

#include <string_view>

#include "doorkit/kit.h"

namespace tarvelin::app {

void ShowBanner(doorkit::DoorKit& kit, std::string_view sysop_name);
void ShowInstructions(doorkit::DoorKit& kit);
void ShowHelp(doorkit::DoorKit& kit);

}  // namespace tarvelin::app
