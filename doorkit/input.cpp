#include "doorkit/input.h"

#include "doorkit/colour.h"
#include "platform/cp437.h"

namespace tarvelin::doorkit {

namespace {

constexpr std::uint8_t kDeleteScanCode = 83;  // the PC's Del key, after the zero

}  // namespace

KeyInput::KeyInput(DoorSession& session, RemoteLine& remote, platform::Console* console,
                   platform::Clock* clock, platform::EventWaiter* waiter, InputHooks hooks)
    : session_(session),
      remote_(remote),
      console_(console),
      clock_(clock),
      waiter_(waiter),
      hooks_(std::move(hooks)) {}

void KeyInput::ReadLocalKey(std::uint8_t* key) {
  *key = console_->ReadKey();
  if (*key == 0) {
    *key = console_->ReadKey();
    session_.ExtendedKey = true;
  }
}

void KeyInput::WaitForInput() {
  remote_.Flush();
  console_->Refresh();
  const LineWait line = remote_.WaitPlan();
  // A line holding received bytes is asked again at once: its descriptor cannot show them.
  if (line.max_ms == 0) return;
  int timeout = -1;
  auto shorten = [&timeout](int ms) {
    if (ms >= 0 && (timeout < 0 || ms < timeout)) timeout = ms;
  };
  // In a remote session the minute is charged on the first tick after it changes, so the wait
  // ends no later than that change.
  if (!session_.LocalMode) shorten(platform::MsUntilNextMinute(clock_->Now()));
  shorten(line.max_ms);
  shorten(console_->MaxWaitMs());
  waiter_->Wait(line.poll_fd, console_->KeyboardFd(), timeout, line.hang_up_fd);
}

std::uint8_t KeyInput::GetKey() {
  session_.ExtendedKey = false;
  std::uint8_t key = 0;
  do {
    if (!session_.LocalMode) hooks_.tick();
    // Every wait for a key is timed: a caller silent for the inactivity limit's minute changes
    // is ended (a bell at the one before), so a hang-up the host never signals cannot hold the
    // node until the caller's time is up.
    session_.IdleCountdown = session_.InactivityLimit;
    session_.WaitingForKey = true;
    for (;;) {
      if (!session_.LocalMode) hooks_.tick();
      if (remote_.KeyWaiting() || console_->KeyPressed()) break;
      WaitForInput();
    }
    session_.WaitingForKey = false;
    if (session_.LocalMode || console_->KeyPressed()) {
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

std::uint8_t KeyInput::ReadEitherKey() {
  if (remote_.KeyWaiting()) {
    hooks_.tick();
    return remote_.Receive();
  }
  std::uint8_t key = 0;
  if (console_->KeyPressed()) {
    hooks_.tick();
    ReadLocalKey(&key);
    return key;
  }
  session_.IdleCountdown = session_.InactivityLimit;
  session_.WaitingForKey = true;
  bool local_read = false;
  bool remote = false;
  for (;;) {
    hooks_.tick();
    if (console_->KeyPressed()) {
      ReadLocalKey(&key);
      local_read = true;
    }
    remote = remote_.KeyWaiting();
    if (remote || local_read) break;
    WaitForInput();
  }
  if (remote) key = remote_.Receive();
  session_.WaitingForKey = false;
  hooks_.tick();
  return key;
}

Text255 KeyInput::InputLine(std::string_view echo, TypedCase letters, int max_len,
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
        hooks_.erase_char(' ');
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
      hooks_.write(session_.TextBack, session_.TextFore, session_.TextBlink, "\a");
      continue;
    }
    line_buffer_.Append(ch);
    const char shown = echo.empty() ? ch : echo[0];
    hooks_.write(session_.TextBack, session_.TextFore, session_.TextBlink,
                 std::string_view(&shown, 1));
  }
  std::string_view typed = line_buffer_.view();
  Text255 result(typed.substr(0, typed.find('\r')));
  hooks_.new_line();
  return result;
}

void KeyInput::PauseForKey(std::string_view prompt, std::uint8_t fore) {
  hooks_.write(colour::kBlack, fore, colour::kSteady, prompt);
  GetKey();
  for (std::size_t i = 0; i < prompt.size(); ++i) hooks_.erase_char(' ');
}

}  // namespace tarvelin::doorkit
