/*
 * Joins the caller's line, the keyboard input and the session state into one object and forwards
 * line and key calls to the part that does the work. Control also runs the other way: while input_
 * waits for or echoes a key, it calls back into the kit through hooks for time keeping and output.
 * The character-set choice reads the line, LocalMode and GraphicsMode once, so all three must be
 * settled before it runs.
 */
#include "doorkit/kit.h"

#include <algorithm>

#include "doorkit/node_lock.h"
#include "platform/line/utf8_line.h"

namespace tarvelin::doorkit {

// Members are built in the header's order, services_ first, so the later ones read services_ and
// not the parameter, which has been moved from by then.
DoorKit::DoorKit(KitServices services)
    : services_(std::move(services)),
      remote_(session_, services_.waiter, services_.monotonic_ms),
      input_(session_, remote_, services_.console, services_.clock, services_.waiter,
             KitInputHooks()) {}

// Defined here because the header only forward-declares NodeLock, and destroying the unique_ptr to
// it needs the complete type.
DoorKit::~DoorKit() = default;

// The hooks capture this, which stays valid because the kit can be neither copied nor assigned and
// owns input_.
InputHooks DoorKit::KitInputHooks() {
  InputHooks hooks;
  hooks.tick = [this] { SessionTick(); };
  hooks.write = [this](std::uint8_t back, std::uint8_t fore, std::uint8_t blink,
                       std::string_view text) { WriteNoCrLf(back, fore, blink, text); };
  hooks.erase_char = [this](char ch) { EraseChar(ch); };
  hooks.new_line = [this] { NewLine(); };
  return hooks;
}

void DoorKit::LocalWrite(std::string_view bytes) {
  services_.console->WriteStandardOutput(bytes);
}

// ---- Remote line: the facade over RemoteLine ----

void DoorKit::FossilTransmit(std::uint8_t ch) {
  const char c = static_cast<char>(ch);
  remote_.Transmit(std::string_view(&c, 1));
}

void DoorKit::FossilTransmitEach(std::string_view bytes) {
  remote_.Transmit(bytes);
}

std::uint8_t DoorKit::FossilReceive() {
  return remote_.Receive();
}

std::uint16_t DoorKit::FossilStatus() {
  return remote_.Status();
}

bool DoorKit::RemoteKeyWaiting() {
  return remote_.KeyWaiting();
}

void DoorKit::FossilDeinit() {
  remote_.Release();
}

bool DoorKit::CarrierDetected() {
  return remote_.Carrier();
}

void DoorKit::ChooseCallerCharset() {
  // An empty get_env counts as an unset variable.
  const char* value = services_.get_env ? services_.get_env("TARVELIN_CHARSET") : nullptr;
  bool utf8 = platform::CharsetIsUtf8(value);
  if (platform::CharsetIsAuto(value)) {
    // What auto chose, and why, for the door log's start line.
    std::string why = "not asked: no ANSI graphics";
    // Without a line, in a local session or without graphics nothing is sent, and utf8 keeps the
    // value CharsetIsUtf8 gave.
    if (remote_.line() && !session_.LocalMode && session_.GraphicsMode)
      utf8 = remote_.CallerDecodesUtf8(&why);
    // With utf8 false and no question asked this reads "CP437 (auto: not asked: no ANSI
    // graphics)"; for a setting other than auto CharsetChoice is left untouched.
    session_.CharsetChoice = std::string(utf8 ? "UTF-8" : "CP437") + " (auto: " + why + ")";
  }
  session_.CallerUtf8 = utf8;
}

// ---- Keyboard and line input: the facade over KeyInput ----

std::uint8_t DoorKit::GetKey() {
  return input_.GetKey();
}

std::uint8_t DoorKit::ReadEitherKey() {
  return input_.ReadEitherKey();
}

Text255 DoorKit::InputLine(std::string_view echo, TypedCase letters, int max_len,
                           EmptyEnter empty_enter) {
  return input_.InputLine(echo, letters, max_len, empty_enter);
}

void DoorKit::PauseForKey(std::string_view prompt, std::uint8_t fore) {
  input_.PauseForKey(prompt, fore);
}

}  // namespace tarvelin::doorkit
