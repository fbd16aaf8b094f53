#include "app/search.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <string>

#include "app/banner.h"
#include "doorkit/helpers.h"
#include "platform/ascii.h"

namespace tarvelin::app {

namespace {

using namespace doorkit::colour;
using nodelist::NodelistRecord;

constexpr std::string_view kColumnHeader =
    "  Node         BBS Name              City             Cost  Baud     Phone     ";
constexpr int kPageResults = 19;
// The rows of a page that results may take: the caller's screen shows 24 rows at once (many a
// terminal keeps its last row for a status line), and the header, the empty line under it and
// the "More" question take three of them. A result takes one or two rows.
constexpr int kPageResultRows = 21;
constexpr int kMostRowsOfAResult = 2;
// A result line that would reach column 80 goes on two rows: a terminal wraps (or drops the
// rest) at the last column, and a wrapped line pushes the page's header off the screen.
constexpr std::size_t kLineWidth = 79;

std::uint8_t UpperKey(std::uint8_t k) {
  return static_cast<std::uint8_t>(platform::AsciiUpper(static_cast<char>(k)));
}

// Writes the three characters backspace, space, backspace the given number of times in light
// red: wipes a prompt of that many characters and leaves the cursor where it began.
void WipePrompt(doorkit::DoorKit& kit, int count) {
  // One write of all the wipes: the colour's sequence before the first, as one write each
  // would send it, and no more. A text holds 85 of them; the prompts are shorter.
  static const std::string kWipes = [] {
    std::string wipes;
    for (std::size_t i = 0; i < doorkit::Text255::kCapacity / 3; ++i) wipes += "\x08 \x08";
    return wipes;
  }();
  const auto n = static_cast<std::size_t>(std::max(count, 0)) * 3;
  kit.WriteNoCrLf(kBlack, kLightRed, kSteady, std::string_view(kWipes).substr(0, n));
}

// The name column is 22 wide after an address column of 10. A wider address column takes its
// extra columns from the name's, so the city and the columns after it stay under their headers
// as long as the name leaves room: the name keeps at least one space before the city.
std::size_t NameColumnWidth(std::size_t address_width, std::size_t name_size) {
  constexpr std::size_t kAddressWidth = 10, kNameWidth = 22;
  const std::size_t extra = std::min(address_width - kAddressWidth, kNameWidth);
  return std::max(kNameWidth - extra, std::min(name_size, kNameWidth - 1) + 1);
}

// The texts of one result row, side by side in one buffer that outlives the row's write. A
// text of a nodelist record is added as it may be shown: a control byte (below 32, or 127)
// becomes "?". QNL_DAT.BBS may come from another compiler that keeps them, and an ESC, a CR or
// a terminal status request from a record must not drive the caller's terminal or the console.
class RowTexts {
 public:
  // The text, padded with spaces to width (a longer one as it is), control bytes as "?".
  std::string_view Shown(std::string_view text, std::size_t width = 0) {
    char* const start = Copy(text);
    const std::size_t n = static_cast<std::size_t>(chars_ + used_ - start);
    if (HasControlByte(std::string_view(start, n))) {
      for (std::size_t i = 0; i < n; ++i) {
        const auto ch = static_cast<unsigned char>(start[i]);
        if (ch < 32 || ch == 127) start[i] = '?';
      }
    }
    return Pad(start, width);
  }
  // The text as it is, padded with spaces to width.
  std::string_view Padded(std::string_view text, std::size_t width) {
    return Pad(Copy(text), width);
  }

 private:
  // Room for every column of a row: the longest texts a record holds are far shorter.
  static constexpr std::size_t kRoom = 512;

  // Eight bytes at a time: a byte below 32 makes (x - 32) borrow into its top bit where x's
  // own top bit is clear, and 127 is the zero byte of x ^ 127.
  static bool HasControlByte(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t x;
      std::memcpy(&x, text.data() + i, 8);
      const std::uint64_t y = x ^ (kOnes * 127);
      if ((((x - kOnes * 32) & ~x) | ((y - kOnes) & ~y)) & kTops) return true;
    }
    for (; i < text.size(); ++i) {
      const auto ch = static_cast<unsigned char>(text[i]);
      if (ch < 32 || ch == 127) return true;
    }
    return false;
  }

  char* Copy(std::string_view text) {
    char* const start = chars_ + used_;
    const std::size_t n = std::min(text.size(), kRoom - used_);
    std::memcpy(start, text.data(), n);
    used_ += n;
    return start;
  }

  std::string_view Pad(char* start, std::size_t width) {
    const auto size = static_cast<std::size_t>(chars_ + used_ - start);
    if (size < width) {
      const std::size_t spaces = std::min(width - size, kRoom - used_);
      std::memset(chars_ + used_, ' ', spaces);
      used_ += spaces;
    }
    return {start, static_cast<std::size_t>(chars_ + used_ - start)};
  }

  char chars_[kRoom];
  std::size_t used_ = 0;
};

// The door log's line of one search. Finish gives how the scan ended; a search left without
// it was cut short by the end of the program (a hang-up, the time limit).
class SearchLogLine {
 public:
  using End = doorkit::DoorLog::SearchEnd;
  SearchLogLine(doorkit::DoorLog& log, std::string_view field, std::string_view text,
                const long& hits)
      : log_(log), field_(field), text_(text), hits_(hits) {}
  ~SearchLogLine() {
    if (!finished_) log_.Search(field_, text_, hits_, End::kCutShort);
  }
  void Finish(End end) {
    finished_ = true;
    log_.Search(field_, text_, hits_, end);
  }

 private:
  doorkit::DoorLog& log_;
  std::string_view field_, text_;
  const long& hits_;
  bool finished_ = false;
};

}  // namespace

NumberTexts FormNumberTexts(const NodelistRecord& record) {
  NumberTexts texts;
  char buf[24];
  texts.node = doorkit::DecimalText(record.Node(), buf);
  texts.net = doorkit::DecimalText(record.Net(), buf);
  texts.baud = doorkit::DecimalText(record.Baud(), buf);
  return texts;
}

// The dialogue's side of the scan: the dots, the keys struck during the scan, the result lines
// and the "More" question.
class SearchDialogue::Scan final : public ScanVisitor {
 public:
  explicit Scan(SearchDialogue& dialogue) : d_(dialogue) {}

  long hits = 0;  // matching records so far, for the door log

  void ProgressDots(std::uint64_t count) override {
    // A text holds at most 255 characters: longer runs of dots take several writes.
    static const std::string kDots(doorkit::Text255::kCapacity, '.');
    while (count > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kDots.size()));
      d_.kit_.WriteNoCrLf(kBlack, kYellow, kSteady, std::string_view(kDots).substr(0, n));
      count -= n;
    }
  }

  // One key from the local keyboard and, unless the session is local, one from the line.
  bool TakeStruckKeys() override {
    doorkit::DoorKit& kit = d_.kit_;
    bool struck = false;
    if (kit.console().KeyPressed()) {
      struck = true;
      kit.console().ReadKey();
    }
    if (!kit.session().LocalMode && kit.RemoteKeyWaiting()) {
      struck = true;
      // A two-byte key (a cursor or function key) is one key: both bytes go.
      if (kit.FossilReceive() == 0 && kit.RemoteKeyWaiting()) kit.FossilReceive();
    }
    return struck;
  }

  ScanStep AfterRecord(const NodelistRecord& record, bool matched, bool& key_flag) override {
    if (matched) {
      ++hits;
      d_.WriteResultLine(record, FormNumberTexts(record));
    }
    // A full page asks first; a key's question then stays owed until the next record.
    if (d_.PageIsFull()) {
      d_.result_line_count_ = 0;
      d_.header_pending_ = true;
      if (d_.AskMore() == 'N') return ScanStep::kEnd;
    } else if (key_flag) {
      key_flag = false;
      if (d_.AskMore() == 'N') return ScanStep::kEnd;
    }
    // An N to "Continue Search" ends the session once the next record has been read.
    return d_.continue_answer_ == 'N' ? ScanStep::kEndAfterNextRead : ScanStep::kGoOn;
  }

 private:
  SearchDialogue& d_;
};

void SearchDialogue::SearchSession() {
  result_line_count_ = 0;
  page_rows_ = 0;
  header_pending_ = true;
  no_match_yet_ = true;
  continue_answer_ = 'Y';

  kit_.NewLine();
  kit_.WriteCrLf(kBlack, kLightRed, kSteady, "Please be patient, it may take a while");
  kit_.WriteNoCrLf(kBlack, kYellow, kSteady, "Enter a search string (");
  kit_.WriteNoCrLf(kBlack, kWhite, kSteady, "Q");
  kit_.WriteNoCrLf(kBlack, kYellow, kSteady, " to Quit or ");
  kit_.WriteNoCrLf(kBlack, kWhite, kSteady, "?");
  kit_.WriteNoCrLf(kBlack, kYellow, kSteady, " for Help)");
  kit_.WriteNoCrLf(kBlack, kWhite, kSteady, " ");
  // Enter on an empty line does nothing: an empty text finds nothing, and the Enter a host
  // passes on after the menu choice that started the door would otherwise open the menu.
  search_text_ =
      kit_.InputLine("", doorkit::TypedCase::kUpperCase, 30, doorkit::EmptyEnter::kIgnored).view();
  if (search_text_ == "Q") return;
  if (search_text_ == "?") {
    ShowHelp(kit_);
    return;
  }

  kit_.NewLine();
  WriteFieldMenu();
  const SearchFieldRow& row = ReadFieldKey();
  kit_.WriteNoCrLf(kBlack, kWhite, kSteady, row.echo);
  kit_.NewLine();
  if (row.field.kind == FieldText::Kind::kNone) return;
  kit_.WriteNoCrLf(kBlack, kYellow, kSteady, "Stand By Please, Searching");

  Scan scan(*this);
  SearchLogLine log_line(kit_.door_log(), row.echo, search_text_.view(), scan.hits);
  const ScanEnd end = ScanNodelist(nodelist_, row, search_text_.view(), scan);
  log_line.Finish(end == ScanEnd::kStopped ? SearchLogLine::End::kStoppedByCaller
                                           : SearchLogLine::End::kComplete);
  if (end == ScanEnd::kStopped) return;
  if (no_match_yet_) {
    kit_.NewLine();
    kit_.WriteCrLf(kBlack, kLightRed, kBlinking, "String not found!");
  }
}

// "Search in [N]ode, [B]aud, ... or [Q]uit : " from the field table: the keys in light blue,
// the rest in light cyan, each run of one colour in one write.
void SearchDialogue::WriteFieldMenu() {
  const std::size_t rows = std::size(kSearchFields);
  doorkit::Text255 run("Search in ");
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string_view label = kSearchFields[i].label;
    const std::size_t open = label.find('[');
    if (i > 0) run.Append(i + 1 == rows ? " or " : ", ");
    run.Append(label.substr(0, open + 1));
    kit_.WriteNoCrLf(kBlack, kLightCyan, kSteady, run);
    kit_.WriteNoCrLf(kBlack, kLightBlue, kSteady, label.substr(open + 1, 1));
    run = label.substr(open + 2);
  }
  run.Append(" : ");
  kit_.WriteNoCrLf(kBlack, kLightCyan, kSteady, run);
  kit_.WriteNoCrLf(kBlack, kWhite, kSteady, "");  // only switches the colour
}

// Keys not in the menu are dropped without echo, and so are two-byte keys: the scan code of a
// cursor or function key is no menu choice (Down would be P, PgDn Q).
const SearchFieldRow& SearchDialogue::ReadFieldKey() {
  for (;;) {
    const auto key = static_cast<char>(UpperKey(kit_.GetKey()));
    if (kit_.session().ExtendedKey) continue;
    if (const SearchFieldRow* row = SearchFieldForKey(key)) return *row;
  }
}

// 19 results, or fewer when two-row results leave no room for another one of two rows.
bool SearchDialogue::PageIsFull() const {
  return result_line_count_ == kPageResults || page_rows_ + kMostRowsOfAResult > kPageResultRows;
}

std::uint8_t SearchDialogue::AskMore() {
  kit_.WriteNoCrLf(kBlack, kWhite, kSteady, "More [Y/n]");
  const std::uint8_t answer = UpperKey(kit_.GetKey());
  WipePrompt(kit_, 10);
  return answer;
}

void SearchDialogue::WriteResultLine(const NodelistRecord& record, const NumberTexts& texts) {
  ++result_line_count_;
  no_match_yet_ = false;
  if (header_pending_) {
    kit_.ClearScreen();
    kit_.DrawStatusLine();
    kit_.WriteCrLf(kBlue, kWhite, kSteady, kColumnHeader);
    header_pending_ = false;
    page_rows_ = 0;
    kit_.NewLine();
  }

  char address_chars[2 * doorkit::Text<24>::kCapacity + 1];
  const std::size_t net_size = texts.net.size();
  std::memcpy(address_chars, texts.net.view().data(), net_size);
  address_chars[net_size] = '/';
  std::memcpy(address_chars + net_size + 1, texts.node.view().data(), texts.node.size());
  const std::string_view address(address_chars, net_size + 1 + texts.node.size());

  // Systems the sysop listed in Private.Nod are counted but not shown. The list is read once
  // per run, at the first result line.
  if (!private_nodes_) {
    private_nodes_.emplace();
    if (doorkit::FileExists(kPrivateNodesName))
      *private_nodes_ = ReadPrivateNodes(kPrivateNodesName);
  }
  if (private_nodes_->Contains(address)) return;

  // The address column is 10 wide; a longer address keeps one space before the name.
  char buf[24];
  RowTexts row_texts;
  const std::string_view address_column =
      row_texts.Padded(address, std::max<std::size_t>(10, address.size() + 1));
  const std::size_t name_width = NameColumnWidth(address_column.size(), record.Name().size());
  const std::string_view name = row_texts.Shown(record.Name(), name_width).substr(0, name_width);
  const std::string_view city = row_texts.Shown(record.City(), 22).substr(0, 21);
  const std::string_view cost = row_texts.Padded(doorkit::DecimalText(record.Cost(), buf), 4);
  const std::string_view phone = row_texts.Shown(record.Phone());
  const std::size_t before_phone =
      address_column.size() + name.size() + 21 + 2 + cost.size() + 1 + texts.baud.size() + 1;
  const bool phone_fits = before_phone + phone.size() <= kLineWidth;
  // The row's runs go to the line in one write: the bytes of one write per run.
  const doorkit::ColourRun runs[] = {
      {kBlack, kLightRed, kSteady, address_column},
      {kBlack, kYellow, kSteady, name},
      {kBlack, kPink, kSteady, city},
      {kBlack, kBlack, kSteady, "  "},
      {kBlack, kLightGreen, kSteady, cost},
      {kBlack, kBlack, kSteady, " "},
      {kBlack, kWhite, kSteady, texts.baud},
      {kBlack, kBlack, kSteady, " "},
      {kBlack, kLightCyan, kSteady, phone},
  };
  if (phone_fits) {
    kit_.WriteRuns(runs, doorkit::WriteMode::kCrLf);
    page_rows_ += 1;
  } else {
    // A long phone field (an internet address) on a row of its own, ending in column 79
    // under the header's right end.
    kit_.WriteRuns(std::span(runs).first(7), doorkit::WriteMode::kCrLf);
    doorkit::Text255 row(std::string(kLineWidth - phone.size(), ' '));
    row.Append(phone);
    kit_.WriteCrLf(kBlack, kLightCyan, kSteady, row);
    page_rows_ += 2;
  }

  if (config_.ContinuePrompt == 'Y') {
    kit_.WriteNoCrLf(kBlack, kWhite, kSteady, "Continue Search [Y/n]");
    continue_answer_ = static_cast<char>(UpperKey(kit_.GetKey()));
    WipePrompt(kit_, 21);
  }
}

}  // namespace tarvelin::app
