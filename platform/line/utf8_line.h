// A caller whose terminal speaks UTF-8 (TARVELIN_CHARSET=utf-8): the door writes CP437, so every
// byte from 128 up that it sends goes out as the UTF-8 form of its CP437 character (box lines,
// "Växjö"). Bytes below 128 go out as they are: control bytes (CR, LF, BS, BEL, ESC and the
// ANSI sequences they start) keep their meaning on the line, and the ASCII half of CP437 is
// ASCII already. The door kit converts what it hands to the line, so every driver (and the
// telnet filter inside it, which doubles 0xFF: a byte no UTF-8 form holds) serves such a
// caller alike.
#pragma once

#include <cstdint>
#include <string>

namespace tarvelin::platform {

// Appends what a UTF-8 caller receives for one byte the door sends.
void AppendCallerUtf8(std::uint8_t ch, std::string* out);

// True when TARVELIN_CHARSET asks for UTF-8: "utf-8" or "utf8" in any case. Anything else, or
// no value, keeps CP437 as the door writes it.
bool CharsetIsUtf8(const char* value);
// True when TARVELIN_CHARSET is "auto" in any case: the door asks the caller's terminal.
bool CharsetIsAuto(const char* value);

}  // namespace tarvelin::platform
