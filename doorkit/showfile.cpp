// The display-file viewer: shows a sysop's text file to the caller and on the local console,
// byte for byte, so the ANSI sequences in it reach the caller unchanged. It acts on a few
// sequences of its own: ESC [2J becomes the kit's clear-screen, Ctrl-A waits for Enter, and
// Ctrl-F and Ctrl-K codes are replaced by the caller's data. It can pause after every page.
#include <span>

#include "doorkit/exit_codes.h"
#include "doorkit/helpers.h"
#include "doorkit/kit.h"
#include "platform/end_report.h"
#include "platform/files/dos_file.h"
#include "platform/files/io_error.h"
#include "platform/program_end.h"

namespace tarvelin::doorkit {

namespace {

constexpr std::uint8_t kCr = 13, kLf = 10, kEsc = 27, kCtrlA = 1, kCtrlF = 6, kCtrlK = 11;
constexpr std::uint8_t kDefaultPageLength = 24;

using Piece = Text<80>;

// The display file read through a buffer; the same bytes, in the same order, as one read per
// byte, and the end test is the same (no byte left).
class ByteReader {
 public:
  explicit ByteReader(platform::RecordFile& file) : file_(file) {}
  bool AtEnd() {
    if (pos_ < len_) return false;
    pos_ = 0;
    len_ = file_.ReadSome(std::span(buf_, sizeof buf_));
    return len_ == 0;
  }
  // Only after AtEnd() said false.
  std::uint8_t Next() { return buf_[pos_++]; }

 private:
  platform::RecordFile& file_;
  std::uint8_t buf_[4096];
  std::size_t pos_ = 0, len_ = 0;
};

Piece Decimal(long value) {
  char buf[24];
  return Piece(DecimalText(value, buf));
}

Piece YesNo(bool on) {
  return Piece(on ? "YES" : "NO");
}

Piece NotAvailable(char code) {
  Piece p("N/A");
  p.Append(code);
  return p;
}

}  // namespace

namespace {

// The replacement of Ctrl-F and a code character: the caller's data.
Piece CtrlFText(const DoorSession& s, char code) {
  const ExitInfoRecord& r = s.ExitInfo;
  switch (code) {
    case 'A':
      return Piece(ProperCaseText(s.UserFullName));
    case 'B':
      return Piece(ProperCaseText(s.UserLocation));
    case 'C':
      return Piece("Hidden");
    case 'D':
      return Piece(r.Text319());
    case 'E':
      return Piece(r.Text332());
    case 'F':
      return Piece(r.Text351());
    case 'G':
      return Piece(r.Text345());
    case 'H':
      return Piece(s.FlagText[0]);
    case 'I':
      return Piece(s.FlagText[1]);
    case 'J':
      return Piece(s.FlagText[2]);
    case 'K':
      return Piece(s.FlagText[3]);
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
      return Piece(ProperCaseText(s.UserFirstName));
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
Piece CtrlKText(const DoorSession& s, const platform::LocalDateTime& now, char code) {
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
      return Piece("N/A");
    case 'F':
      return Decimal(r.Word449());
    case 'I':
      return Piece(TimeText(now));
    case 'J':
      return Piece(DateText(now));
    case 'L':
    case 'N':
    case 'P':
      return Piece("0");
    case 'M':
    case 'U':
      return Decimal(r.Int387());
    case 'O':
      return Decimal(s.MinutesLeft);
    case 'R': {
      const std::string_view baud = s.BaudLine.view();
      const std::size_t space = baud.find(' ');
      return Piece(space == std::string_view::npos ? std::string_view() : baud.substr(0, space));
    }
    case 'S':
      return Decimal(r.Word379());
    case 'T':
      return Decimal(r.Word383());
    case 'V':
      return Decimal(r.ScreenLines());
    case 'W':
      return Piece(s.UserFirstName);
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
        platform::OpenOrStop<platform::RecordFile>(exit_name, platform::Access::kReadWrite);
    exit_file.Read(std::span(session_.ExitInfo.bytes));
    exit_file.Close();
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
  ByteReader in(*file);
  std::uint16_t lines = 0;
  // A look-ahead that meets the end of the file adds nothing: a CR or an escape sequence cut
  // short is sent as far as it was read, and a Ctrl-F or Ctrl-K without its code character is
  // dropped. Nothing is ever read past the end.
  while (!in.AtEnd()) {
    std::uint8_t b = in.Next();
    Piece piece;
    piece.Append(static_cast<char>(b));
    auto read_on = [&]() {
      if (in.AtEnd()) return false;
      b = in.Next();
      piece.Append(static_cast<char>(b));
      return true;
    };
    // Each test looks at the byte read last, so the sequences chain.
    if (b == kCr && read_on() && b == kLf) ++lines;
    if (b == kEsc && read_on() && b == '[' && read_on() && b == '2' && read_on() && b == 'J') {
      piece.Clear();
      ClearScreen();
    }
    if (b == kCtrlA) {
      while (GetKey() != kCr) {
      }
      piece.Clear();
    }
    if (b == kCtrlF) {
      if (in.AtEnd()) {
        piece.Clear();
        b = 0;
      } else {
        b = in.Next();
        piece = CtrlFText(session_, static_cast<char>(b));
      }
    }
    if (b == kCtrlK) {
      if (in.AtEnd()) {
        piece.Clear();
      } else {
        piece = CtrlKText(session_, services_.clock->Now(), static_cast<char>(in.Next()));
      }
    }

    for (std::size_t i = 0; i < piece.size(); ++i) {
      const char ch = piece[i];
      if (!session_.LocalMode) FossilTransmit(static_cast<std::uint8_t>(ch));
      LocalWrite(std::string_view(&ch, 1));
    }

    if (piece == "\r\n" && prompt_colour != 0 && lines % page_length == 0) {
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
        if (key == 'N') {
          file->Close();
          return;
        }
      }
    }
  }
  file->Close();
}

}  // namespace tarvelin::doorkit
