// Keyboard and line input: keys from the caller's line or the sysop's keyboard, both accepted
// everywhere, so the sysop can answer for the caller. While a read waits, the carrier is watched
// and the caller's time charged (the kit's tick); the wait blocks instead of spinning.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "doorkit/remote_line.h"
#include "doorkit/session.h"
#include "doorkit/text.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/waiter.h"

namespace tarvelin::doorkit {

// What InputLine stores and echoes of a typed letter: as typed, or a-z turned into A-Z.
enum class TypedCase : std::uint8_t { kAsTyped, kUpperCase };

// What InputLine does with Enter on an empty line: ends it (the text is empty), or nothing at
// all: no echo, no line end, the line waits for a text.
enum class EmptyEnter : std::uint8_t { kEndsTheLine, kIgnored };

// What input asks of the rest of the kit.
struct InputHooks {
  // The time keeping while a read waits: carrier, minutes, inactivity (may end the program).
  std::function<void()> tick;
  // The echo of typed characters and of prompts: WriteNoCrLf, EraseChar and NewLine.
  std::function<void(std::uint8_t back, std::uint8_t fore, std::uint8_t blink,
                     std::string_view text)>
      write;
  std::function<void(char ch)> erase_char;
  std::function<void()> new_line;
};

class KeyInput {
 public:
  KeyInput(DoorSession& session, RemoteLine& remote, platform::Console* console,
           platform::Clock* clock, platform::EventWaiter* waiter, InputHooks hooks);

  std::uint8_t GetKey();
  std::uint8_t ReadEitherKey();
  Text255 InputLine(std::string_view echo, TypedCase letters, int max_len, EmptyEnter empty_enter);
  void PauseForKey(std::string_view prompt, std::uint8_t fore);

  // Blocks until the line or the keyboard may have input, a signal arrives, or (in a remote
  // session) the minute changes: the same decisions as the DOS polling loop, without spinning.
  // Returns at once while the line holds received bytes.
  void WaitForInput();

 private:
  void ReadLocalKey(std::uint8_t* key);

  DoorSession& session_;
  RemoteLine& remote_;
  platform::Console* console_;
  platform::Clock* clock_;
  platform::EventWaiter* waiter_;
  InputHooks hooks_;
  Text255 line_buffer_;  // LineBuffer of InputLine
};

}  // namespace tarvelin::doorkit
