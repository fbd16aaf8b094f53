// The display-file viewer: shows a sysop's text file to the caller and on the local console,
// byte for byte, so the ANSI sequences in it reach the caller unchanged. What the bytes mean
// (ESC [2J, Ctrl-A, the Ctrl-F and Ctrl-K codes, the line count) the interpreter says
// (display_file.h); the viewer does it: the kit's clear-screen, the wait for Enter, the caller's
// data in place of a code, the pause after every page.
// In a remote session the carrier is looked at every 4096 pieces of the file, so a hang-up in
// the middle of a long file ends the session there (exit code 1) instead of after sending the
// rest into the void; the caller's time is charged only by the prompts, as before.
#include <span>
#include <vector>

#include "doorkit/display_file.h"
#include "doorkit/exit_codes.h"
#include "doorkit/file_end.h"
#include "doorkit/helpers.h"
#include "doorkit/kit.h"
#include "platform/end_report.h"
#include "platform/files/dos_file.h"
#include "platform/files/io_error.h"
#include "platform/program_end.h"

namespace tarvelin::doorkit {

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kDefaultPageLength = 24;

// The whole display file.
std::vector<std::uint8_t> ReadWhole(platform::RecordFile& file) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t block[4096];
  for (std::size_t n; (n = OrEnd(file.ReadSome(std::span(block, sizeof block)))) > 0;)
    bytes.insert(bytes.end(), block, block + n);
  return bytes;
}

}  // namespace

void DoorKit::ShowFile(std::uint8_t text_colour, PauseMode pause_mode, std::uint8_t prompt_colour,
                       std::string_view file_name, std::string_view directory) {
  if (text_colour > 15) text_colour = 0;
  if (pause_mode != PauseMode::kPaused && pause_mode != PauseMode::kMore)
    pause_mode = PauseMode::kNone;
  if (prompt_colour > 15) prompt_colour = 0;

  // The caller's record, read again as the BBS holds it now; a record made from the drop file
  // (no EXITINFO.BBS) is the one the session start made.
  Text<80> exit_name(session_.ExitPath);
  exit_name.Append("exitinfo.bbs");
  if (!session_.ExitInfoInMemory) {
    if (!FileExists(exit_name)) {
      platform::Halt(kExitNoExitInfo, "EXITINFO.BBS not found in " +
                                          platform::DirectoryShown(session_.ExitPath) +
                                          " (showing a display file)");
    }
    platform::RecordFile exit_file =
        OpenOrEnd<platform::RecordFile>(exit_name, platform::Access::kReadWrite);
    OrEnd(exit_file.Read(std::span(session_.ExitInfo.bytes)));
    OrEnd(exit_file.Close());
  }

  // The display file's name: directory and name, upper-cased; without a "." anywhere the
  // ANSI form for a caller with graphics when there is one, else the plain ASCII form.
  Text255 name = directory.empty() ? Text255(file_name) : AddBackslash(directory);
  if (!directory.empty()) name.Append(file_name);
  name = UpperCaseText(name);
  if (name.view().find('.') == std::string_view::npos) {
    Text255 ansi(name);
    ansi.Append(".ANS");
    if (session_.GraphicsMode && FileExists(ansi)) {
      name = ansi;
      text_colour = prompt_colour = 0;  // an ANSI file brings its own colours
      pause_mode = PauseMode::kNone;
    } else {
      name.Append(".ASC");
    }
  }

  auto file = platform::RecordFile::Open(name, platform::Access::kReadOnly);
  if (!file) {
    WriteNoCrLf(colour::kBlack, colour::kBlue, colour::kSteady, "ShowFile Error: missing file: ");
    WriteCrLf(colour::kBlack, colour::kMagenta, colour::kSteady, name);
    return;
  }
  if (text_colour != 0) SetColor(colour::kBlack, text_colour, colour::kSteady);

  // A page length of 0 (a caller's screen of 256 lines) would make every count a page end;
  // such a caller gets the start-up page length instead.
  const std::uint8_t page_length =
      session_.PageLength == 0 ? kDefaultPageLength : session_.PageLength;
  const std::vector<std::uint8_t> bytes = ReadWhole(*file);
  OrEnd(file->Close());
  DisplayFileReader reader(bytes);
  DisplayStep step;
  for (unsigned long steps = 0; reader.Next(&step); ++steps) {
    if (steps % 4096 == 4095 && !session_.LocalMode && !CarrierDetected())
      platform::Halt(kExitCarrierLost);
    if (step.clear_screen) ClearScreen();
    if (step.wait_for_enter) {
      while (GetKey() != kCr) {
      }
    }
    const DisplayPiece piece = step.send == DisplayStep::Send::kCtrlF
                                   ? CtrlFText(session_, step.code)
                               : step.send == DisplayStep::Send::kCtrlK
                                   ? CtrlKText(session_, services_.clock->Now(), step.code)
                                   : step.bytes;
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const char ch = piece[i];
      if (!session_.LocalMode) FossilTransmit(static_cast<std::uint8_t>(ch));
      LocalWrite(std::string_view(&ch, 1));
    }

    if (piece == "\r\n" && prompt_colour != 0 && reader.lines() % page_length == 0) {
      if (pause_mode == PauseMode::kPaused) {
        SetColor(colour::kBlack, prompt_colour, colour::kSteady);
        PauseForKey("---PAUSED---", prompt_colour);
        if (text_colour != 0) SetColor(colour::kBlack, text_colour, colour::kSteady);
      } else if (pause_mode == PauseMode::kMore) {
        SetColor(colour::kBlack, prompt_colour, colour::kSteady);
        WriteNoCrLf(colour::kBlack, prompt_colour, colour::kSteady, "More? (Y,n) ");
        std::uint8_t key;
        do {
          key = GetKey();
          if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
          if (key == kCr) key = 'Y';
        } while (key != 'Y' && key != 'N');
        for (int i = 0; i < 12; ++i) EraseChar(' ');
        if (text_colour != 0) SetColor(colour::kBlack, text_colour, colour::kSteady);
        if (key == 'N') return;
      }
    }
  }
}

}  // namespace tarvelin::doorkit
