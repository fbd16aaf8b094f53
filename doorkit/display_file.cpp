#include "doorkit/display_file.h"

#include "doorkit/helpers.h"

namespace tarvelin::doorkit {

namespace {

constexpr std::uint8_t kCr = 13, kLf = 10, kEsc = 27, kCtrlA = 1, kCtrlF = 6, kCtrlK = 11;

DisplayPiece Decimal(long value) {
  char buf[24];
  return DisplayPiece(DecimalText(value, buf));
}

DisplayPiece YesNo(bool on) {
  return DisplayPiece(on ? "YES" : "NO");
}

DisplayPiece NotAvailable(char code) {
  DisplayPiece p("N/A");
  p.Append(code);
  return p;
}

}  // namespace

bool DisplayFileReader::Next(DisplayStep* step) {
  if (AtEnd()) return false;
  *step = DisplayStep();
  DisplayPiece& piece = step->bytes;
  std::uint8_t b = Take();
  piece.Append(static_cast<char>(b));
  auto read_on = [&]() {
    if (AtEnd()) return false;
    b = Take();
    piece.Append(static_cast<char>(b));
    return true;
  };
  // Each test looks at the byte read last, so the sequences chain.
  if (b == kCr && read_on() && b == kLf) ++lines_;
  if (b == kEsc && read_on() && b == '[' && read_on() && b == '2' && read_on() && b == 'J') {
    piece.Clear();
    step->clear_screen = true;
  }
  if (b == kCtrlA) {
    step->wait_for_enter = true;
    piece.Clear();
  }
  if (b == kCtrlF) {
    if (AtEnd()) {
      piece.Clear();
      b = 0;
    } else {
      b = Take();
      step->send = DisplayStep::Send::kCtrlF;
      step->code = static_cast<char>(b);
    }
  }
  // Also the code character of a Ctrl-F: its text is replaced by that of the Ctrl-K.
  if (b == kCtrlK) {
    if (AtEnd()) {
      piece.Clear();
      step->send = DisplayStep::Send::kBytes;
    } else {
      step->send = DisplayStep::Send::kCtrlK;
      step->code = static_cast<char>(Take());
    }
  }
  return true;
}

// The replacement of Ctrl-F and a code character: the caller's data.
DisplayPiece CtrlFText(const DoorSession& s, char code) {
  const ExitInfoRecord& r = s.ExitInfo;
  switch (code) {
    case 'A':
      return DisplayPiece(ProperCaseText(s.UserFullName));
    case 'B':
      return DisplayPiece(ProperCaseText(s.UserLocation));
    case 'C':
      return DisplayPiece("Hidden");
    case 'D':
      return DisplayPiece(r.Text319());
    case 'E':
      return DisplayPiece(r.Text332());
    case 'F':
      return DisplayPiece(r.Text351());
    case 'G':
      return DisplayPiece(r.Text345());
    case 'H':
      return DisplayPiece(s.FlagText[0]);
    case 'I':
      return DisplayPiece(s.FlagText[1]);
    case 'J':
      return DisplayPiece(s.FlagText[2]);
    case 'K':
      return DisplayPiece(s.FlagText[3]);
    case 'L':
      return Decimal(r.Word365());
    case 'M':
      return Decimal(r.Word369());
    case 'N':
      return Decimal(r.Word371());
    case 'O':
      return Decimal(r.Security());
    case 'P':
      return Decimal(r.Word375());
    case 'Q':
      return Decimal(r.Word377());
    case 'R':
      return Decimal(r.Word381());
    case 'S':
      return Decimal(r.Word379());
    case 'T':
      return Decimal(r.Word383());
    case 'U':
      return Decimal(r.Int387());
    case 'V':
      return Decimal(r.ScreenLines());
    case 'W':
      return DisplayPiece(ProperCaseText(s.UserFirstName));
    case 'X':
      return YesNo(s.GraphicsMode);
    case 'Y':
      return YesNo((r.Bits360() >> 2) & 1);
    case 'Z':
      return YesNo((r.Bits360() >> 1) & 1);
    case '0':
      return YesNo((r.Bits360() >> 6) & 1);
    case '1':
      return YesNo((r.Bits360() >> 7) & 1);
    case '2':
      return YesNo(r.Bits392() & 1);
    default:
      return NotAvailable(code);
  }
}

// The replacement of Ctrl-K and a code character: the session and the clock.
DisplayPiece CtrlKText(const DoorSession& s, const platform::LocalDateTime& now, char code) {
  const ExitInfoRecord& r = s.ExitInfo;
  switch (code) {
    case 'A':
      return Decimal(r.Long2());
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'G':
    case 'H':
    case 'K':
    case 'Q':
      return DisplayPiece("N/A");
    case 'F':
      return Decimal(r.Word449());
    case 'I':
      return DisplayPiece(TimeText(now));
    case 'J':
      return DisplayPiece(DateText(now));
    case 'L':
    case 'N':
    case 'P':
      return DisplayPiece("0");
    case 'M':
    case 'U':
      return Decimal(r.Int387());
    case 'O':
      return Decimal(s.MinutesLeft);
    case 'R': {
      const std::string_view baud = s.BaudLine.view();
      const std::size_t space = baud.find(' ');
      return DisplayPiece(space == std::string_view::npos ? std::string_view()
                                                          : baud.substr(0, space));
    }
    case 'S':
      return Decimal(r.Word379());
    case 'T':
      return Decimal(r.Word383());
    case 'V':
      return Decimal(r.ScreenLines());
    case 'W':
      return DisplayPiece(s.UserFirstName);
    case 'X':
    case 'Y':
    case 'Z':
    case '0':
    case '1':
    case '2':
      return CtrlFText(s, code);
    default:
      return NotAvailable(code);
  }
}

}  // namespace tarvelin::doorkit
