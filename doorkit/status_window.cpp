// The sysop's two displays, drawn straight into the local screen (never sent to the caller):
// the status line on the two bottom rows, and the window with the session's values that the
// session start shows for a little under a second (where a screen is shown at all).
#include "doorkit/draw.h"
#include "doorkit/helpers.h"
#include "doorkit/kit.h"

namespace tarvelin::doorkit {

namespace {

constexpr std::uint8_t kStatusAttr = 0x70;  // black on light grey
constexpr std::uint8_t kLabelAttr = 0x07;   // light grey on black
constexpr std::uint8_t kFrameAttr = 0x0F;   // bright white on black
constexpr std::uint8_t kTitleAttr = 0x0C;   // light red on black

std::string_view Cut(std::string_view text, std::size_t max) {
  return text.substr(0, std::min(text.size(), max));
}

}  // namespace

void DoorKit::DrawStatusLine() {
  platform::Console& console = *services_.console;
  if (!console.KeepsScreen()) return;
  platform::Screen& screen = console.screen();
  const int column = console.WhereX();
  const int row = console.WhereY();
  DrawBox(screen, 1, 24, 80, 25, 0, 7, 0);

  char buf[24];
  const Text255 security(Cut(DecimalText(session_.SecurityLevel, buf), 5));
  const Text255 minutes(Cut(DecimalText(session_.MinutesLeft, buf), 10));

  Text255 who = ProperCaseText(session_.UserFullName);
  who.Append(" From ");
  who.Append(ProperCaseText(session_.UserLocation));
  if (session_.LocalMode) {
    who.Append(" on in Local Mode");
  } else {
    who.Append(" on at ");
    who.Append(ProperCaseText(session_.BaudLine));
  }
  PutText(screen, 2, 24, kStatusAttr, who);

  Text255 field("Security: ");
  field.Append(security);
  PutText(screen, 2, 25, kStatusAttr, field);
  field = "Time: ";
  field.Append(minutes);
  field.Append(" Mins");
  PutText(screen, 20, 25, kStatusAttr, field);
  field = "[Line ";
  field.Append(session_.NodeChar);
  field.Append("]");
  PutText(screen, 38, 25, kStatusAttr, field);
  PutText(screen, 49, 25, kStatusAttr, session_.GraphicsMode ? "[Graphics]" : "          ");

  console.GotoXY(column, row);
  screen.dirty = true;
}

void DoorKit::ShowSysopWindow() {
  platform::Console& console = *services_.console;
  if (!console.KeepsScreen()) return;
  platform::Screen& screen = console.screen();
  console.ClrScr();
  ExplodeBox(screen, 1, 2, 79, 14, 15, 0, 2);
  PutText(screen, 5, 2, kFrameAttr, "\xB9");
  PutText(screen, 6, 2, kTitleAttr, " Quelta SE ");
  PutText(screen, 17, 2, kFrameAttr, "\xCC");

  static constexpr std::string_view kLeftLabels[9] = {
      "User:",    "Location:", "Baud:",    "Security:", "Time:",
      "A-Flags:", "B-Flags:",  "C-Flags:", "D-Flags:"};
  static constexpr std::string_view kRightLabels[9] = {
      "BBS Type:",  "Buffers:",    "Sysop Keys:", "User Keys:", "Local Mode:",
      "Exit Path:", "Start Time:", "Start Date:", "Node:"};

  char buf[24];
  const std::string_view baud = session_.BaudLine.view();
  const std::size_t space = baud.find(' ');
  const Text255 baud_word(space == std::string_view::npos ? std::string_view()
                                                          : Cut(baud.substr(0, space), 6));
  const Text255 security(Cut(DecimalText(session_.SecurityLevel, buf), 6));
  const Text255 minutes(Cut(DecimalText(session_.MinutesLeft, buf), 6));
  const std::string_view left_values[9] = {session_.UserFullName.view(),
                                           session_.UserLocation.view(),
                                           baud_word.view(),
                                           security.view(),
                                           minutes.view(),
                                           session_.FlagText[0].view(),
                                           session_.FlagText[1].view(),
                                           session_.FlagText[2].view(),
                                           session_.FlagText[3].view()};
  const char node[1] = {session_.NodeChar};
  const std::string_view right_values[9] = {
      session_.ExitInfoConverted ? "QuickBBS" : "RemoteAccess",
      session_.BufferedOutput ? "ON" : "OFF",
      "OFF",
      "OFF",
      session_.LocalMode ? "ON" : "OFF",
      session_.ExitPath.view(),
      session_.StartTime.view(),
      session_.StartDate.view(),
      std::string_view(node, 1)};

  for (int i = 0; i < 9; ++i)
    PutText(screen, 3, static_cast<std::uint8_t>(4 + i), kLabelAttr, kLeftLabels[i]);
  for (int i = 0; i < 9; ++i)
    PutText(screen, 13, static_cast<std::uint8_t>(4 + i), kLabelAttr, left_values[i]);
  for (int i = 0; i < 9; ++i) {
    PutText(screen, 42, static_cast<std::uint8_t>(4 + i), kLabelAttr, kRightLabels[i]);
    PutText(screen, 54, static_cast<std::uint8_t>(4 + i), kLabelAttr, right_values[i]);
  }

  // The pause lets the sysop read the window; on a headless console nobody can.
  if (console.ScreenShown()) console.Delay(950);
  console.ClrScr();
}

}  // namespace tarvelin::doorkit
