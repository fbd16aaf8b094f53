// The search dialogue: the search string, the field menu, the scan of the whole nodelist with
// its progress dots and its "More" question, and the coloured result line of every match.
#include <cstring>

#include "app/app.h"
#include "app/private_nodes.h"
#include "app/search_scan.h"
#include "doorkit/helpers.h"

namespace tarvelin::app {

namespace {

constexpr std::string_view kColumnHeader =
    "  Node         BBS Name              City             Cost  Baud     Phone     ";
constexpr int kPageResults = 19;

char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
std::uint8_t UpperKey(std::uint8_t k) {
  return static_cast<std::uint8_t>(UpperChar(static_cast<char>(k)));
}

// The text upper-cased into buf (which holds the longest record text, the city of 40).
std::string_view UpperInto(std::string_view text, char (&buf)[64]) {
  const std::size_t n = text.size() < sizeof buf ? text.size() : sizeof buf;
  for (std::size_t i = 0; i < n; ++i) buf[i] = UpperChar(text[i]);
  return {buf, n};
}

bool Occurs(std::string_view search, std::string_view text) {
  return !search.empty() && text.find(search) != std::string_view::npos;
}

// Writes the three characters backspace, space, backspace the given number of times in light
// red: wipes a prompt of that many characters and leaves the cursor where it began.
void WipePrompt(doorkit::DoorKit& kit, int count) {
  for (int i = 0; i < count; ++i) kit.WriteNoCrLf(0, 12, 0, "\x08 \x08");
}

}  // namespace

void FormNumberTexts(const NodelistRecord& record, doorkit::Text<24>& node_text,
                     doorkit::Text<24>& net_text, doorkit::Text<24>& baud_text) {
  char buf[24];
  node_text = doorkit::DecimalText(record.Node(), buf);
  net_text = doorkit::DecimalText(record.Net(), buf);
  baud_text = doorkit::DecimalText(record.Baud(), buf);
}

bool RecordMatches(const NodelistRecord& record, SearchField field, std::string_view search,
                   std::string_view node_text, std::string_view net_text,
                   std::string_view baud_text) {
  if (search.empty()) return false;
  char buf[64];
  switch (field) {
    case SearchField::kName:
      return Occurs(search, UpperInto(record.Name(), buf));
    case SearchField::kCity:
      return Occurs(search, UpperInto(record.City(), buf));
    case SearchField::kPhone:
      return Occurs(search, record.Phone());
    case SearchField::kBaud:
      return Occurs(search, baud_text);
    case SearchField::kNode: {
      // The node text, then the net text, then net/node: the last contains the first two, so
      // its test alone gives the same answer.
      const std::size_t n = net_text.size() + 1 + node_text.size();
      std::memcpy(buf, net_text.data(), net_text.size());
      buf[net_text.size()] = '/';
      std::memcpy(buf + net_text.size() + 1, node_text.data(), node_text.size());
      return Occurs(search, std::string_view(buf, n));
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
    if (ContinueAnswer == 'N') return;
    FormNumberTexts(record, NodeText, NetText, BaudText);
    if (RecordMatches(record, search_field, search, NodeText, NetText, BaudText)) {
      WriteResultLine();
    }
    if (ResultLineCount == kPageResults) {
      ResultLineCount = 0;
      HeaderPending = true;
      if (ask_more() == 'N') return;
    } else if (key_flag) {
      key_flag = false;
      if (ask_more() == 'N') return;
    }
  }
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
