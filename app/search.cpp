// The search dialogue: the search string, the field menu, the scan of the whole nodelist with
// its progress dots and its "More" question, and the coloured result line of every match.
#include "app/app.h"
#include "app/private_nodes.h"
#include "app/search_scan.h"
#include "doorkit/helpers.h"
#include "platform/ascii.h"

namespace tarvelin::app {

namespace {

constexpr std::string_view kColumnHeader =
    "  Node         BBS Name              City             Cost  Baud     Phone     ";
constexpr int kPageResults = 19;

using platform::AsciiUpper;

std::uint8_t UpperKey(std::uint8_t k) {
  return static_cast<std::uint8_t>(AsciiUpper(static_cast<char>(k)));
}

// True when search occurs in text. The search text is upper case already; with fold the
// text is compared as if upper-cased first.
template <bool fold>
bool Occurs(std::string_view search, std::string_view text) {
  const std::size_t m = search.size(), n = text.size();
  if (m == 0 || m > n) return false;
  const char first = search[0];
  for (std::size_t i = 0; i + m <= n; ++i) {
    if ((fold ? AsciiUpper(text[i]) : text[i]) != first) continue;
    std::size_t j = 1;
    while (j < m && (fold ? AsciiUpper(text[i + j]) : text[i + j]) == search[j]) ++j;
    if (j == m) return true;
  }
  return false;
}

// Writes the three characters backspace, space, backspace the given number of times in light
// red: wipes a prompt of that many characters and leaves the cursor where it began.
void WipePrompt(doorkit::DoorKit& kit, int count) {
  for (int i = 0; i < count; ++i) kit.WriteNoCrLf(0, 12, 0, "\x08 \x08");
}

}  // namespace

NumberTextFormer::NumberTextFormer() {
  for (auto& known : table_) known.value = -100000;
}

void NumberTextFormer::FormOne(std::int16_t value, std::int32_t& last, doorkit::Text<24>& text) {
  if (value == last) return;
  last = value;
  Known& known = table_[static_cast<std::uint16_t>(value) % kTableSize];
  if (known.value != value) {
    char buf[24];
    known.value = value;
    known.text.Assign(doorkit::DecimalText(value, buf));
  }
  text = known.text;
}

void NumberTextFormer::Form(const NodelistRecord& record, doorkit::Text<24>& node_text,
                            doorkit::Text<24>& net_text, doorkit::Text<24>& baud_text) {
  FormOne(record.Node(), node_, node_text);
  FormOne(record.Net(), net_, net_text);
  FormOne(record.Baud(), baud_, baud_text);
}

bool RecordMatches(const NodelistRecord& record, SearchField field, std::string_view search,
                   std::string_view node_text, std::string_view net_text,
                   std::string_view baud_text) {
  if (search.empty()) return false;
  switch (field) {
    case SearchField::kName:
      return Occurs<true>(search, record.Name());
    case SearchField::kCity:
      return Occurs<true>(search, record.City());
    case SearchField::kPhone:
      return Occurs<false>(search, record.Phone());
    case SearchField::kBaud:
      return Occurs<false>(search, baud_text);
    case SearchField::kNode: {
      // The node text, then the net text, then net/node: the last contains the first two, so
      // its test alone gives the same answer.
      char buf[64];  // two texts of at most 6 characters and the "/"
      std::size_t n = 0;
      for (char c : net_text) buf[n++] = c;
      buf[n++] = '/';
      for (char c : node_text) buf[n++] = c;
      return Occurs<false>(search, std::string_view(buf, n));
    }
    case SearchField::kNone:
      break;
  }
  return false;
}

doorkit::Text255 Application::PadRight(std::string_view text, std::size_t width) {
  doorkit::Text255 out(text);
  while (out.size() < width && out.size() < doorkit::Text255::kCapacity) out.Append(' ');
  return out;
}

void Application::SearchSession() {
  doorkit::DoorKit& kit = kit_;
  search_field = SearchField::kNone;
  ResultLineCount = 0;
  HeaderPending = true;
  bool key_flag = false;
  NoMatchYet = true;
  int progress = 0;
  ContinueAnswer = 'Y';

  kit.NewLine();
  kit.WriteCrLf(0, 12, 0, "Please be patient, it may take a while");
  kit.WriteNoCrLf(0, 14, 0, "Enter a search string (");
  kit.WriteNoCrLf(0, 15, 0, "Q");
  kit.WriteNoCrLf(0, 14, 0, " to Quit or ");
  kit.WriteNoCrLf(0, 15, 0, "?");
  kit.WriteNoCrLf(0, 14, 0, " for Help)");
  kit.WriteNoCrLf(0, 15, 0, " ");
  SearchText = kit.InputLine("", 1, 30).view();
  if (SearchText == "Q") return;
  if (SearchText == "?") {
    ShowHelp();
    return;
  }

  kit.NewLine();
  kit.WriteNoCrLf(0, 11, 0, "Search in [");
  kit.WriteNoCrLf(0, 9, 0, "N");
  kit.WriteNoCrLf(0, 11, 0, "]ode, [");
  kit.WriteNoCrLf(0, 9, 0, "B");
  kit.WriteNoCrLf(0, 11, 0, "]aud, [");
  kit.WriteNoCrLf(0, 9, 0, "P");
  kit.WriteNoCrLf(0, 11, 0, "]hone, N[");
  kit.WriteNoCrLf(0, 9, 0, "a");
  kit.WriteNoCrLf(0, 11, 0, "]me, [");
  kit.WriteNoCrLf(0, 9, 0, "C");
  kit.WriteNoCrLf(0, 11, 0, "]ity or [");
  kit.WriteNoCrLf(0, 9, 0, "Q");
  kit.WriteNoCrLf(0, 11, 0, "]uit : ");
  kit.WriteNoCrLf(0, 15, 0, "");

  std::string_view echo;
  for (;;) {
    const std::uint8_t key = UpperKey(kit.GetKey());
    if (key == 'A') {
      search_field = SearchField::kName, echo = "Name";
    } else if (key == 'C') {
      search_field = SearchField::kCity, echo = "City";
    } else if (key == 'N') {
      search_field = SearchField::kNode, echo = "Node";
    } else if (key == 'P') {
      search_field = SearchField::kPhone, echo = "Phone";
    } else if (key == 'B') {
      search_field = SearchField::kBaud, echo = "Baud";
    } else if (key == 'Q') {
      search_field = SearchField::kNone, echo = "Quit";
    } else {
      continue;  // refused keys are dropped without echo
    }
    break;
  }
  kit.WriteNoCrLf(0, 15, 0, echo);
  kit.NewLine();
  if (search_field == SearchField::kNone) return;
  kit.WriteNoCrLf(0, 14, 0, "Stand By Please, Searching");

  // Asks "More [Y/n]" and returns the upper-cased answer.
  auto ask_more = [&kit]() {
    kit.WriteNoCrLf(0, 15, 0, "More [Y/n]");
    const std::uint8_t answer = UpperKey(kit.GetKey());
    WipePrompt(kit, 10);
    return answer;
  };

  NodelistFile& file = nodelist();
  const NodelistRecord& record = file.current();
  const std::string_view search = SearchText.view();
  platform::Console& console = kit.console();
  // The decimal texts belong to every record read. A Node or Baud search tests them, so they
  // are formed for each record; the other searches form them only where they are used (a
  // result line, a question that may end the session, the end of the file), which leaves the
  // same texts behind at every point where they are looked at.
  NumberTextFormer former;
  bool texts_formed = true;
  auto form_texts = [&]() {
    if (!texts_formed) former.Form(record, NodeText, NetText, BaudText);
    texts_formed = true;
  };
  const bool texts_tested =
      search_field == SearchField::kNode || search_field == SearchField::kBaud;
  file.Rewind();
  while (!file.AtEnd()) {
    if (NoMatchYet && ++progress == 100) {
      kit.WriteNoCrLf(0, 14, 0, ".");
      progress = 0;
    }
    // A key struck during the scan asks for the "More" question; the key itself is dropped.
    if (console.KeyPressed()) {
      key_flag = true;
      console.ReadKey();
    }
    if (!kit.session().LocalMode && kit.RemoteKeyWaiting()) {
      key_flag = true;
      kit.FossilReceive();
    }
    file.ReadNext();
    // An N to "Continue Search" came from the previous record's result line, whose texts
    // were formed for it.
    if (ContinueAnswer == 'N') return;
    texts_formed = false;
    if (texts_tested) form_texts();
    if (RecordMatches(record, search_field, search, NodeText, NetText, BaudText)) {
      form_texts();
      WriteResultLine();
    }
    if (ResultLineCount == kPageResults) {
      ResultLineCount = 0;
      HeaderPending = true;
      form_texts();
      if (ask_more() == 'N') return;
    } else if (key_flag) {
      key_flag = false;
      form_texts();
      if (ask_more() == 'N') return;
    }
  }
  form_texts();
  if (NoMatchYet) {
    kit.NewLine();
    kit.WriteCrLf(0, 12, 1, "String not found!");
  }
}

void Application::WriteResultLine() {
  doorkit::DoorKit& kit = kit_;
  ++ResultLineCount;
  NoMatchYet = false;
  if (HeaderPending) {
    kit.ClearScreen();
    kit.DrawStatusLine();
    kit.WriteCrLf(1, 15, 0, kColumnHeader);
    HeaderPending = false;
    kit.NewLine();
  }

  // Systems the sysop listed in Private.Nod are counted but not shown. The list is read once
  // per run, at the first result line.
  if (!private_nodes) {
    private_nodes.emplace();
    if (doorkit::FileExists(kPrivateNodesName))
      *private_nodes = ReadPrivateNodes(kPrivateNodesName);
  }
  if (!private_nodes->entries.empty()) {
    doorkit::Text<49> net_node(NetText.view());
    net_node.Append('/');
    net_node.Append(NodeText.view());
    if (private_nodes->Contains(net_node)) return;
  }

  AddressText = NetText.view();
  AddressText.Append('/');
  AddressText.Append(NodeText.view());

  const NodelistRecord& record = nodelist().current();
  char buf[24];
  kit.WriteNoCrLf(0, 12, 0, PadRight(AddressText, 10));
  kit.WriteNoCrLf(0, 14, 0, PadRight(record.Name(), 22).view().substr(0, 22));
  kit.WriteNoCrLf(0, 13, 0, PadRight(record.City(), 22).view().substr(0, 21));
  kit.WriteNoCrLf(0, 0, 0, "  ");
  kit.WriteNoCrLf(0, 10, 0, PadRight(doorkit::DecimalText(record.Cost(), buf), 4));
  kit.WriteNoCrLf(0, 0, 0, " ");
  kit.WriteNoCrLf(0, 15, 0, BaudText);
  kit.WriteNoCrLf(0, 0, 0, " ");
  kit.WriteCrLf(0, 11, 0, record.Phone());

  if (config().ContinuePrompt == 'Y') {
    kit.WriteNoCrLf(0, 15, 0, "Continue Search [Y/n]");
    ContinueAnswer = static_cast<char>(UpperKey(kit.GetKey()));
    WipePrompt(kit, 21);
  }
}

}  // namespace tarvelin::app
