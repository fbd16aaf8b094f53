// Text output and colour: every write goes to the caller (unless the session is local) and to
// the local console at once; colour becomes an ANSI SGR sequence for a caller with graphics,
// sent only when the colour differs from the one written last.
#include <algorithm>
#include <cstring>
#include <string>

#include "doorkit/kit.h"
#include "platform/pc_colour.h"
#include "platform/termination.h"

namespace tarvelin::doorkit {

namespace {

// The SGR sequence that sets a colour: "ESC [ 0 ; intensity ; 3x ; 4y m", or with blinking
// "ESC [ intensity ; 5 ; 3x ; 4y m". Written into seq (room for kMaxColourSequence); the
// length is returned.
constexpr std::size_t kMaxColourSequence = 16;

std::size_t ColourSequence(std::uint8_t back, std::uint8_t fore, std::uint8_t blink, char* seq) {
  std::uint8_t colour = fore;
  char intensity = '0';
  if (fore > 7) {
    colour = static_cast<std::uint8_t>(fore - 8);
    intensity = '1';
  }
  std::size_t n = 0;
  seq[n++] = 27;
  seq[n++] = '[';
  if (blink == 1) {
    seq[n++] = intensity;
    seq[n++] = ';';
    seq[n++] = '5';
  } else {
    seq[n++] = '0';
    seq[n++] = ';';
    seq[n++] = intensity;
  }
  seq[n++] = ';';
  seq[n++] = '3';
  seq[n++] = platform::AnsiColourDigit(colour);
  seq[n++] = ';';
  seq[n++] = '4';
  seq[n++] = platform::AnsiColourDigit(back);
  seq[n++] = 'm';
  return n;
}

// A blink value no write uses: a remembered colour with it differs from every colour written.
constexpr std::uint8_t kUnknownBlink = 0xFF;

}  // namespace

void DoorKit::SetColor(std::uint8_t back, std::uint8_t fore, std::uint8_t blink) {
  char seq[kMaxColourSequence];
  const std::size_t n = ColourSequence(back, fore, blink, seq);
  if (!session_.GraphicsMode) return;
  colour_sent_ = true;
  WriteToBoth(std::string_view(seq, n));
}

void DoorKit::WriteToBoth(std::string_view bytes) {
  if (session_.LocalMode) {
    LocalWrite(bytes);
    return;
  }
  // Each character goes to the line as it always does (one by one, each after the wait for an
  // empty output buffer without OUTBUFF); the console then takes the whole text in one write,
  // without the bells, which only the caller hears.
  FossilTransmitEach(bytes);
  if (bytes.find('\a') == std::string_view::npos) {
    LocalWrite(bytes);
    return;
  }
  std::string shown(bytes);
  std::erase(shown, '\a');
  LocalWrite(shown);
}

void DoorKit::WriteWithMode(std::string_view text, WriteMode mode, std::uint8_t back,
                            std::uint8_t fore, std::uint8_t blink) {
  const ColourRun run{back, fore, blink, text};
  WriteRuns(std::span<const ColourRun>(&run, 1), mode);
}

void DoorKit::WriteRuns(std::span<const ColourRun> runs, WriteMode mode) {
  // Each run's text as the 255-character string type holds it: cut to 255; the CR LF after
  // the last cut to what room its text leaves. The bytes gather here; a line of more runs
  // than the room takes goes over in several pieces, the same bytes in the same order.
  char bytes[4096];
  constexpr std::size_t kMostOfARun = kMaxColourSequence + Text255::kCapacity;
  std::size_t n = 0, last = 0;
  SessionTick();
  for (const ColourRun& run : runs) {
    if (n + kMostOfARun + 2 > sizeof bytes) {
      WriteToBoth(std::string_view(bytes, n));
      n = 0;
    }
    if (run.back != session_.TextBack || run.fore != session_.TextFore ||
        run.blink != session_.TextBlink) {
      session_.TextBack = run.back;
      session_.TextFore = run.fore;
      session_.TextBlink = run.blink;
      if (session_.GraphicsMode) {
        n += ColourSequence(run.back, run.fore, run.blink, bytes + n);
        colour_sent_ = true;
      }
    }
    last = std::min(run.text.size(), Text255::kCapacity);
    std::memcpy(bytes + n, run.text.data(), last);
    n += last;
  }
  if (mode == WriteMode::kCrLf) {
    const std::size_t crlf = std::min<std::size_t>(2, Text255::kCapacity - last);
    std::memcpy(bytes + n, "\r\n", crlf);
    n += crlf;
  }
  WriteToBoth(std::string_view(bytes, n));
  SessionTick();
}

void DoorKit::WriteCrLf(std::uint8_t back, std::uint8_t fore, std::uint8_t blink,
                        std::string_view text) {
  WriteWithMode(text, WriteMode::kCrLf, back, fore, blink);
}

void DoorKit::WriteNoCrLf(std::uint8_t back, std::uint8_t fore, std::uint8_t blink,
                          std::string_view text) {
  WriteWithMode(text, WriteMode::kNoCrLf, back, fore, blink);
}

void DoorKit::NewLine() {
  if (!session_.LocalMode) {
    FossilTransmit(13);
    FossilTransmit(10);
  }
  LocalWrite("\r\n");
}

void DoorKit::EraseChar(char ch) {
  if (!session_.LocalMode) {
    SessionTick();
    FossilTransmit(8);
    FossilTransmit(static_cast<std::uint8_t>(ch));
    FossilTransmit(8);
  }
  const char seq[3] = {8, ch, 8};
  LocalWrite(std::string_view(seq, 3));
}

void DoorKit::ClearScreen() {
  services_.console->SetTextAttr(0x07);
  // A terminal erases in its current background. Before the first colour sequence that is the
  // terminal's own (white on many), not the start-up colour the session remembers, so the first
  // clear of a caller with graphics sends bright white on black before it: the remembered
  // colour is taken as unknown, and the write below sends the sequence with the erase.
  if (session_.GraphicsMode && !colour_sent_) session_.TextBlink = kUnknownBlink;
  // Erase-display and then cursor-home: ANSI-BBS terminals (and ANSI.SYS) home the cursor on
  // ESC [2J, but xterm-like terminals (telnet or ssh from Linux or macOS) leave it where it
  // was, so without the home every page would start wherever the last one ended.
  WriteNoCrLf(colour::kBlack, colour::kWhite, colour::kSteady,
              session_.GraphicsMode ? std::string_view("\x1b[2J\x1b[H") : std::string_view("\f"));
}

void DoorKit::ResetCallerAttributes() {
  // Nothing to give back when no colour went out; nothing after a signal that ends the door
  // at once, nor to a line that has lost its caller.
  if (!colour_sent_ || !session_.GraphicsMode || session_.LocalMode ||
      platform::TerminationSignal() != 0 || !CarrierDetected())
    return;
  FossilTransmitEach("\x1b[0m");
  // The caller's colour is the terminal's own again: the next write sends its colour.
  session_.TextBlink = kUnknownBlink;
}

}  // namespace tarvelin::doorkit
