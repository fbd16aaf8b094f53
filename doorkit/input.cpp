// Keyboard and line input: keys from the caller's line or the sysop's keyboard, both accepted
// everywhere, so the sysop can answer for the caller. While a read waits, the carrier is watched
// and the caller's time charged; the wait blocks instead of spinning (WaitForInput).
#include "doorkit/kit.h"
#include "platform/cp437.h"

namespace tarvelin::doorkit {

namespace {

constexpr std::uint8_t kDeleteScanCode = 83;  // the PC's Del key, after the zero

}  // namespace

void DoorKit::ReadLocalKey(std::uint8_t* key) {
  *key = services_.console->ReadKey();
  if (*key == 0) {
    *key = services_.console->ReadKey();
    session_.ExtendedKey = true;
  }
}

std::uint8_t DoorKit::GetKey() {
  session_.ExtendedKey = false;
  std::uint8_t key = 0;
  do {
    if (!session_.LocalMode) SessionTick();
    // Every wait for a key is timed: a caller silent for the inactivity limit's minute changes
    // is ended (a bell at the one before), so a hang-up the host never signals cannot hold the
    // node until the caller's time is up.
    session_.IdleCountdown = session_.InactivityLimit;
    session_.WaitingForKey = true;
    for (;;) {
      if (!session_.LocalMode) SessionTick();
      if (RemoteKeyWaiting() || services_.console->KeyPressed()) break;
      WaitForInput();
    }
    session_.WaitingForKey = false;
    if (session_.LocalMode || services_.console->KeyPressed()) {
      ReadLocalKey(&key);
    } else {
      key = ReadEitherKey();
      if (key == 0) {
        key = ReadEitherKey();
        session_.ExtendedKey = true;
      }
    }
  } while (key == 0);
  return key;
}

std::uint8_t DoorKit::ReadEitherKey() {
  if (RemoteKeyWaiting()) {
    SessionTick();
    return FossilReceive();
  }
  std::uint8_t key = 0;
  if (services_.console->KeyPressed()) {
    SessionTick();
    ReadLocalKey(&key);
    return key;
  }
  session_.IdleCountdown = session_.InactivityLimit;
  session_.WaitingForKey = true;
  bool local_read = false;
  bool remote = false;
  for (;;) {
    SessionTick();
    if (services_.console->KeyPressed()) {
      ReadLocalKey(&key);
      local_read = true;
    }
    remote = RemoteKeyWaiting();
    if (remote || local_read) break;
    WaitForInput();
  }
  if (remote) key = FossilReceive();
  session_.WaitingForKey = false;
  SessionTick();
  return key;
}

Text255 DoorKit::InputLine(std::string_view echo, TypedCase letters, int max_len,
                           EmptyEnter empty_enter) {
  line_buffer_.Clear();
  for (;;) {
    // Two-byte keys (the sysop's and the caller's cursor and function keys) are dropped
    // whole, except Delete, which erases as backspace does.
    std::uint8_t key;
    for (;;) {
      key = GetKey();
      if (!session_.ExtendedKey) break;
      if (key == kDeleteScanCode) {
        key = 8;
        break;
      }
    }

    // Control bytes other than the editing keys and Enter are ignored, never stored: a typed
    // text holds printable characters only (a bell, line feed or form feed in a search text
    // would reach the caller's screen in every heading that shows it). From 128 up only the
    // accented letters of CP437, for every caller: a CP437 terminal sends them as they are,
    // and the decoder makes them from the characters a UTF-8 terminal sends.
    const bool typed_letter = key >= 128 && platform::Cp437IsAccentedLetter(key);
    if ((key >= 1 && key <= 7) || (key >= 9 && key <= 12) || key == 14 || key == 15 ||
        (key >= 17 && key <= 31) || (key >= 128 && !typed_letter)) {
      continue;  // ignored, no echo
    }
    if (key == 8 || key == 16 || key == 127) {
      if (!line_buffer_.empty()) {
        line_buffer_.Assign(line_buffer_.view().substr(0, line_buffer_.size() - 1));
        EraseChar(' ');
      }
      continue;
    }
    if (key == 13) {
      if (line_buffer_.empty() && empty_enter == EmptyEnter::kIgnored) continue;
      line_buffer_.Append('\r');
      break;
    }
    char ch = static_cast<char>(key);
    if (letters == TypedCase::kUpperCase && ch >= 'a' && ch <= 'z')
      ch = static_cast<char>(ch - 'a' + 'A');
    if (static_cast<int>(line_buffer_.size()) >= max_len) {
      WriteNoCrLf(session_.TextBack, session_.TextFore, session_.TextBlink, "\a");
      continue;
    }
    line_buffer_.Append(ch);
    const char shown = echo.empty() ? ch : echo[0];
    WriteNoCrLf(session_.TextBack, session_.TextFore, session_.TextBlink,
                std::string_view(&shown, 1));
  }
  std::string_view typed = line_buffer_.view();
  Text255 result(typed.substr(0, typed.find('\r')));
  NewLine();
  return result;
}

void DoorKit::PauseForKey(std::string_view prompt, std::uint8_t fore) {
  WriteNoCrLf(colour::kBlack, fore, colour::kSteady, prompt);
  GetKey();
  for (std::size_t i = 0; i < prompt.size(); ++i) EraseChar(' ');
}

}  // namespace tarvelin::doorkit
