// Writing bytes onto the emulated screen: either as the console library's own writer does
// (characters in the current text attribute; CR, LF, BS and BEL act, nothing else is special)
// or, once standard output is rebound, as a DOS console with ANSI.SYS interprets it.
#pragma once

#include <string_view>

#include "platform/screen.h"

namespace tarvelin::platform {

void WriteToScreen(Screen& screen, std::string_view bytes, bool ansi);

}  // namespace tarvelin::platform
