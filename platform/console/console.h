// The local console: what the sysop sees and types. It joins three DOS services on one screen:
// the console library (clear, text attribute, cursor, key test and read, delay), the standard
// output stream that the door writes its local copy to (interpreted as a DOS console with
// ANSI.SYS would), and screen memory for direct drawing. Implementations: the sysop's terminal,
// a plain byte stream (standard output redirected to a file or pipe), and headless.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console/screen.h"

namespace tarvelin::platform {

class Console {
 public:
  virtual ~Console() = default;

  // Console library.
  virtual void ClrScr() = 0;
  virtual void SetTextAttr(std::uint8_t attr) = 0;
  virtual std::uint8_t TextAttr() = 0;
  virtual int WhereX() = 0;
  virtual int WhereY() = 0;
  virtual void GotoXY(int column, int row) = 0;
  virtual bool KeyPressed() = 0;
  // A key; extended keys come as 0 followed by the DOS scan code on the next call.
  virtual std::uint8_t ReadKey() = 0;
  virtual void Delay(int ms) = 0;
  // Whether anyone can see the screen: false for the headless console, whose screen is kept in
  // memory only, so pauses that serve only the sysop's eyes can be left out there.
  virtual bool ScreenShown() const { return true; }
  // Whether the emulated screen follows what is written and drawn. A console that shows it
  // nowhere (headless, a byte stream) leaves it out unless asked to keep it (tests): the
  // interpreting of every byte and the sysop's status line and window then cost nothing.
  virtual bool KeepsScreen() const { return true; }

  // Standard output. Until RebindStandardOutput the console driver's own writer takes it
  // (text in the current attribute, no ANSI); afterwards it goes through the operating system's
  // standard output, which a DOS console with ANSI.SYS interprets.
  virtual void WriteStandardOutput(std::string_view bytes) = 0;
  virtual void RebindStandardOutput() = 0;

  // Screen memory, for direct drawing.
  virtual Screen& screen() = 0;

  // For waits: descriptor that becomes readable when a key may be waiting (-1 for none), the
  // longest a wait may block before the console wants to be asked again (a lone ESC waiting
  // to be settled, a screen to redraw), and a redraw of what changed.
  virtual int KeyboardFd() const { return -1; }
  // Whether anyone can type on this console at all (false when headless, or when standard
  // output is a file or pipe).
  virtual bool HasKeyboard() const { return KeyboardFd() >= 0; }
  virtual int MaxWaitMs() const { return -1; }
  virtual void Refresh() {}
  // Gives the terminal back as it was (modes, cursor, colours). Safe to call more than once.
  virtual void Restore() {}
};

}  // namespace tarvelin::platform
