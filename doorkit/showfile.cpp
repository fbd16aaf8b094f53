// The display-file viewer. What the bytes mean (ESC [2J, Ctrl-A, the Ctrl-F and Ctrl-K codes,
// the line count) the interpreter says (display_file.h); the viewer does it: the kit's
// clear-screen, the wait for Enter, the caller's data in place of a code, the pause after
// every page.
// In a remote session the carrier is looked at every 4096 pieces of the file, so a hang-up in
// the middle of a long file ends the session there (exit code 1) instead of after sending the
// rest into the void; the caller's time is charged only by the prompts, as before.
#include "doorkit/showfile.h"

#include <span>
#include <vector>

#include "doorkit/display_file.h"
#include "doorkit/exit_codes.h"
#include "doorkit/file_end.h"
#include "doorkit/helpers.h"
#include "doorkit/kit.h"
#include "doorkit/kit_exitinfo.h"
#include "platform/files/dos_file.h"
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

DisplayFileName CompleteDisplayFileName(std::string_view file_name, std::string_view directory,
                                        bool graphics) {
  DisplayFileName out;
  Text255& name = out.name;
  name = directory.empty() ? Text255(file_name) : AddBackslash(directory);
  if (!directory.empty()) name.Append(file_name);
  name = UpperCaseText(name);
  if (name.view().find('.') != std::string_view::npos) return out;
  Text255 ansi(name);
  ansi.Append(".ANS");
  if (graphics && FileExists(ansi)) {
    name = ansi;
    out.ansi = true;
  } else {
    name.Append(".ASC");
  }
  return out;
}

DisplayFileViewer::DisplayFileViewer(DoorKit& kit, std::uint8_t text_colour, PauseMode pause_mode,
                                     std::uint8_t prompt_colour)
    : kit_(kit),
      text_colour_(text_colour > 15 ? 0 : text_colour),
      prompt_colour_(prompt_colour > 15 ? 0 : prompt_colour),
      pause_mode_(pause_mode == PauseMode::kPaused || pause_mode == PauseMode::kMore
                      ? pause_mode
                      : PauseMode::kNone) {}

void DisplayFileViewer::Show(std::string_view file_name, std::string_view directory) {
  // The caller's record, read again as the BBS holds it now; a record made from the drop file
  // (no EXITINFO.BBS, or a stale one) is the one the session start made.
  DoorSession& session = kit_.session();
  if (!session.ExitInfoInMemory) session.ExitInfo = ReadCallerRecordAgain(session.ExitPath.view());

  const DisplayFileName shown = CompleteDisplayFileName(file_name, directory, session.GraphicsMode);
  if (shown.ansi) {
    text_colour_ = prompt_colour_ = 0;  // an ANSI file brings its own colours
    pause_mode_ = PauseMode::kNone;
  }
  auto file = platform::RecordFile::Open(shown.name, platform::Access::kReadOnly);
  if (!file) {
    kit_.WriteNoCrLf(colour::kBlack, colour::kBlue, colour::kSteady,
                     "ShowFile Error: missing file: ");
    kit_.WriteCrLf(colour::kBlack, colour::kMagenta, colour::kSteady, shown.name);
    return;
  }
  SetTextColour();
  const std::vector<std::uint8_t> bytes = ReadWhole(*file);
  OrEnd(file->Close());
  Page(bytes);
}

void DisplayFileViewer::Page(std::span<const std::uint8_t> bytes) {
  const DoorSession& session = kit_.session();
  // A page length of 0 (a caller's screen of 256 lines) would make every count a page end;
  // such a caller gets the start-up page length instead.
  const std::uint8_t page_length =
      session.PageLength == 0 ? kDefaultPageLength : session.PageLength;
  DisplayFileReader reader(bytes);
  DisplayStep step;
  for (unsigned long steps = 0; reader.Next(&step); ++steps) {
    if (steps % 4096 == 4095 && !session.LocalMode && !kit_.CarrierDetected())
      platform::Halt(kExitCarrierLost);
    if (step.clear_screen) kit_.ClearScreen();
    if (step.wait_for_enter) {
      while (kit_.GetKey() != kCr) {
      }
    }
    const DisplayPiece piece =
        step.send == DisplayStep::Send::kCtrlF   ? CtrlFText(session, step.code)
        : step.send == DisplayStep::Send::kCtrlK ? CtrlKText(session, kit_.clock().Now(), step.code)
                                                 : step.bytes;
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const char ch = piece[i];
      if (!session.LocalMode) kit_.FossilTransmit(static_cast<std::uint8_t>(ch));
      kit_.LocalWrite(std::string_view(&ch, 1));
    }
    if (piece == "\r\n" && prompt_colour_ != 0 && reader.lines() % page_length == 0 &&
        !PagePrompt())
      return;
  }
}

bool DisplayFileViewer::PagePrompt() {
  if (pause_mode_ == PauseMode::kPaused) {
    kit_.SetColor(colour::kBlack, prompt_colour_, colour::kSteady);
    kit_.PauseForKey("---PAUSED---", prompt_colour_);
    SetTextColour();
  } else if (pause_mode_ == PauseMode::kMore) {
    kit_.SetColor(colour::kBlack, prompt_colour_, colour::kSteady);
    kit_.WriteNoCrLf(colour::kBlack, prompt_colour_, colour::kSteady, "More? (Y,n) ");
    std::uint8_t key;
    do {
      key = kit_.GetKey();
      if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
      if (key == kCr) key = 'Y';
    } while (key != 'Y' && key != 'N');
    for (int i = 0; i < 12; ++i) kit_.EraseChar(' ');
    SetTextColour();
    return key != 'N';
  }
  return true;
}

void DisplayFileViewer::SetTextColour() {
  if (text_colour_ != 0) kit_.SetColor(colour::kBlack, text_colour_, colour::kSteady);
}

void DoorKit::ShowFile(std::uint8_t text_colour, PauseMode pause_mode, std::uint8_t prompt_colour,
                       std::string_view file_name, std::string_view directory) {
  DisplayFileViewer(*this, text_colour, pause_mode, prompt_colour).Show(file_name, directory);
}

}  // namespace tarvelin::doorkit
