// The display-file viewer: shows a sysop's text file to the caller and on the local console,
// byte for byte, with the caller's data in place of its codes and a prompt after every page.
// It works through the kit's own operations (output, keys, the line) and keeps the state of one
// display: the colours, the page prompt and the page length. DoorKit::ShowFile is its front.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "doorkit/text.h"

namespace tarvelin::doorkit {

class DoorKit;

// The page prompts of ShowFile: none, "---PAUSED---" (any key goes on) or "More? (Y,n) " (the
// caller may stop the display). Any other value counts as none.
enum class PauseMode : std::uint8_t { kNone = 0, kPaused = 1, kMore = 2 };

// The display file's name as the viewer completes it: the directory (with its separator) and
// the name, upper-cased; a name without a "." anywhere gets ".ANS" when the caller has graphics
// and that file is there (ansi: it brings its own colours), ".ASC" otherwise.
struct DisplayFileName {
  Text255 name;
  bool ansi = false;
};
DisplayFileName CompleteDisplayFileName(std::string_view file_name, std::string_view directory,
                                        bool graphics);

class DisplayFileViewer {
 public:
  // Colours above 15 count as 0 (no colour switch, no page prompt); see PauseMode.
  DisplayFileViewer(DoorKit& kit, std::uint8_t text_colour, PauseMode pause_mode,
                    std::uint8_t prompt_colour);

  // The whole display: the caller's record read again, the file's name completed, the file
  // shown (or "ShowFile Error: missing file: " and its name).
  void Show(std::string_view file_name, std::string_view directory);

 private:
  // The file's bytes step by step, until their end or the caller's N at a page prompt.
  void Page(std::span<const std::uint8_t> bytes);
  // The page prompt after a page's last line; false when the caller stops the display.
  bool PagePrompt();
  void SetTextColour();

  DoorKit& kit_;
  std::uint8_t text_colour_, prompt_colour_;
  PauseMode pause_mode_;
};

}  // namespace tarvelin::doorkit
