#include "doorkit/display_file.h"

#include "doorkit/helpers.h"

namespace tarvelin::doorkit {

namespace {

constexpr std::uint8_t kCr = 13, kLf = 10, kEsc = 27, kCtrlA = 1, kCtrlF = 6, kCtrlK = 11;

DisplayPiece Decimal(long value) {
  char buf[24];
  return DisplayPiece(DecimalText(value, buf));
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

namespace {

// Where a code's text comes from: a field of the caller's record, or the session and the clock.
enum class Kind : std::uint8_t {
  kRecord,    // the field, as ExitInfoRecord::FieldText gives it
  kFixed,     // the row's text
  kFullName,  // the session's caller, location and first name, proper-cased
  kLocation,
  kFirstName,
  kFirstNameAsStored,
  kFlagSet,  // FlagText of the set the field's size names, 0..3
  kGraphics,
  kMinutesLeft,
  kBaudRate,  // the connection line up to its first space; empty without one
  kTime,
  kDate,
};

struct DisplayCode {
  char ctrl;  // 'F' or 'K'
  char code;
  ExitInfoField field;
  Kind kind;
  std::string_view text = {};
};

namespace field = exitinfo_field;
constexpr ExitInfoField kNone{0, ExitInfoField::Type::kText};
constexpr ExitInfoField FlagSet(std::uint8_t set) {
  return {exitinfo_layout::kFlags, ExitInfoField::Type::kText, set};
}

// The Ctrl-F codes give the caller's data, the Ctrl-K codes the session's and the clock's; a
// code not here is "N/A" and the code character.
constexpr DisplayCode kCodes[] = {
    {'F', 'A', kNone, Kind::kFullName},
    {'F', 'B', kNone, Kind::kLocation},
    {'F', 'C', kNone, Kind::kFixed, "Hidden"},
    {'F', 'D', field::kDataPhone, Kind::kRecord},
    {'F', 'E', field::kHomePhone, Kind::kRecord},
    {'F', 'F', field::kLastDate, Kind::kRecord},
    {'F', 'G', field::kLastTime, Kind::kRecord},
    {'F', 'H', FlagSet(0), Kind::kFlagSet},
    {'F', 'I', FlagSet(1), Kind::kFlagSet},
    {'F', 'J', FlagSet(2), Kind::kFlagSet},
    {'F', 'K', FlagSet(3), Kind::kFlagSet},
    {'F', 'L', field::kCredit, Kind::kRecord},
    {'F', 'M', field::kMessagesPosted, Kind::kRecord},
    {'F', 'N', field::kHighMessageRead, Kind::kRecord},
    {'F', 'O', field::kSecurity, Kind::kRecord},
    {'F', 'P', field::kTimesCalled, Kind::kRecord},
    {'F', 'Q', field::kUploads, Kind::kRecord},
    {'F', 'R', field::kUploadKb, Kind::kRecord},
    {'F', 'S', field::kDownloads, Kind::kRecord},
    {'F', 'T', field::kDownloadKb, Kind::kRecord},
    {'F', 'U', field::kMinutesUsedToday, Kind::kRecord},
    {'F', 'V', field::kScreenLines, Kind::kRecord},
    {'F', 'W', kNone, Kind::kFirstName},
    {'F', 'X', kNone, Kind::kGraphics},
    {'F', 'Y', field::kPagePause, Kind::kRecord},
    {'F', 'Z', field::kClearScreen, Kind::kRecord},
    {'F', '0', field::kFullScreenEditor, Kind::kRecord},
    {'F', '1', field::kQuietMode, Kind::kRecord},
    {'F', '2', field::kHotKeys, Kind::kRecord},
    {'K', 'A', field::kCallCount, Kind::kRecord},
    {'K', 'B', kNone, Kind::kFixed, "N/A"},
    {'K', 'C', kNone, Kind::kFixed, "N/A"},
    {'K', 'D', kNone, Kind::kFixed, "N/A"},
    {'K', 'E', kNone, Kind::kFixed, "N/A"},
    {'K', 'F', field::kSysopPages, Kind::kRecord},
    {'K', 'G', kNone, Kind::kFixed, "N/A"},
    {'K', 'H', kNone, Kind::kFixed, "N/A"},
    {'K', 'I', kNone, Kind::kTime},
    {'K', 'J', kNone, Kind::kDate},
    {'K', 'K', kNone, Kind::kFixed, "N/A"},
    {'K', 'L', kNone, Kind::kFixed, "0"},
    {'K', 'M', field::kMinutesUsedToday, Kind::kRecord},
    {'K', 'N', kNone, Kind::kFixed, "0"},
    {'K', 'O', kNone, Kind::kMinutesLeft},
    {'K', 'P', kNone, Kind::kFixed, "0"},
    {'K', 'Q', kNone, Kind::kFixed, "N/A"},
    {'K', 'R', kNone, Kind::kBaudRate},
    {'K', 'S', field::kDownloads, Kind::kRecord},
    {'K', 'T', field::kDownloadKb, Kind::kRecord},
    {'K', 'U', field::kMinutesUsedToday, Kind::kRecord},
    {'K', 'V', field::kScreenLines, Kind::kRecord},
    {'K', 'W', kNone, Kind::kFirstNameAsStored},
};
// Ctrl-K with these codes gives what the same code gives after Ctrl-F.
constexpr std::string_view kCtrlKAsCtrlF = "XYZ012";

DisplayPiece CodeText(const DisplayCode& c, const DoorSession& s,
                      const platform::LocalDateTime& now) {
  switch (c.kind) {
    case Kind::kRecord:
      return DisplayPiece(s.ExitInfo.FieldText(c.field));
    case Kind::kFixed:
      return DisplayPiece(c.text);
    case Kind::kFullName:
      return DisplayPiece(ProperCaseText(s.UserFullName));
    case Kind::kLocation:
      return DisplayPiece(ProperCaseText(s.UserLocation));
    case Kind::kFirstName:
      return DisplayPiece(ProperCaseText(s.UserFirstName));
    case Kind::kFirstNameAsStored:
      return DisplayPiece(s.UserFirstName);
    case Kind::kFlagSet:
      return DisplayPiece(s.FlagText[c.field.size]);
    case Kind::kGraphics:
      return DisplayPiece(s.GraphicsMode ? "YES" : "NO");
    case Kind::kMinutesLeft:
      return Decimal(s.MinutesLeft);
    case Kind::kBaudRate: {
      const std::string_view baud = s.BaudLine.view();
      const std::size_t space = baud.find(' ');
      return DisplayPiece(space == std::string_view::npos ? std::string_view()
                                                          : baud.substr(0, space));
    }
    case Kind::kTime:
      return DisplayPiece(TimeText(now));
    case Kind::kDate:
      return DisplayPiece(DateText(now));
  }
  return {};
}

DisplayPiece CodeText(char ctrl, const DoorSession& s, const platform::LocalDateTime& now,
                      char code) {
  if (ctrl == 'K' && kCtrlKAsCtrlF.find(code) != std::string_view::npos) ctrl = 'F';
  for (const DisplayCode& c : kCodes) {
    if (c.ctrl == ctrl && c.code == code) return CodeText(c, s, now);
  }
  return NotAvailable(code);
}

}  // namespace

DisplayPiece CtrlFText(const DoorSession& s, char code) {
  return CodeText('F', s, platform::LocalDateTime{}, code);  // no Ctrl-F code reads the clock
}

DisplayPiece CtrlKText(const DoorSession& s, const platform::LocalDateTime& now, char code) {
  return CodeText('K', s, now, code);
}

}  // namespace tarvelin::doorkit
