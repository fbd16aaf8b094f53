// The door's dialogue as the caller receives it, piece by piece, written into a CallerStream: the
// one oracle of the dialogue text for the application's unit tests and the end-to-end tests.
#pragma once

#include <string>
#include <string_view>

#include "nodelist/nodelist.h"
#include "support/caller_stream.h"

namespace tarvelin::testing {

// The last pieces of the search prompt and of the field menu as a caller with graphics receives
// them: what a test waits for before it types.
inline const std::string kPromptEnd = "\x1b[0;1;37;40m ";
inline const std::string kMenuEnd = "]uit : \x1b[0;1;37;40m";

// The one line a caller gets when the door cannot start (its settings or its nodelist cannot be
// used), the whole of what the line carries: no colour, no path, no error text.
// It starts on a line of its own, as the host's menu prompt may still hold the cursor.
inline const std::string kSearchUnavailable =
    "\r\nThe nodelist search is not available just now; the sysop has been told.\r\n";
inline const std::string kVisitorUnavailable =
    "\r\nThe visiting sysop check is not available just now; the sysop has been told.\r\n";

inline constexpr std::string_view kHeader =
    "  Node         BBS Name              City             Cost  Baud     Phone     ";

inline void Banner(CallerStream& cs, std::string_view sysop) {
  cs.Clear();
  cs.Line(13, "Tarvelin v1.41");
  cs.NewLine();
  cs.Write(11, "Sysop : ");
  cs.Line(15, sysop);
  cs.NewLine();
}

inline void BuiltInInstructions(CallerStream& cs) {
  cs.Line(3, "Tarvelin is very simple to use. You just have to enter a search string and");
  cs.Line(3, "Tarvelin will show you a list of all BBSs that have the name, phone number");
  cs.Line(3, "Net/Node number, city or baud  rate corresponding to the  string you  have");
  cs.Line(3, "entered.");
}

inline void StopHint(CallerStream& cs) {
  cs.NewLine();
  cs.Line(15, "You can stop the list by striking a key at any time");
}

// The start of a search run without display files: the banner, the built-in instructions and
// the hint.
inline void Opening(CallerStream& cs, std::string_view sysop = "Joe Sysop") {
  Banner(cs, sysop);
  BuiltInInstructions(cs);
  StopHint(cs);
}

// The built-in help that "?" shows when there is no Help.TXT, after the clear screen.
inline void BuiltInHelp(CallerStream& cs) {
  cs.Line(3, "Here some help to help you understand how to use Tarvelin.");
  cs.NewLine();
  cs.Line(3, "Tarvelin looks to all  the information  that is contains  in the Nodelist");
  cs.Line(3, "for make the search  very easier  for you.  Try to  be short as  possible");
  cs.Line(3, "in your string, this way you will have more chances to find the info that");
  cs.Line(3, "you need.  For example if I need all the BBS in Texas, I have more chance");
  cs.Line(3, "to  find all of  them If I  enter TX  than all  the Net number  in Texas.");
}

// The search prompt with the typed text echoed (upper-cased) and the line ended.
inline void SearchPrompt(CallerStream& cs, std::string_view typed) {
  cs.NewLine();
  cs.Line(12, "Please be patient, it may take a while");
  cs.Write(14, "Enter a search string (");
  cs.Write(15, "Q");
  cs.Write(14, " to Quit or ");
  cs.Write(15, "?");
  cs.Write(14, " for Help)");
  cs.Write(15, " ");
  cs.Write(15, typed);
  cs.NewLine();
}

inline void FieldMenu(CallerStream& cs, std::string_view echo) {
  cs.NewLine();
  const char* pieces[] = {"Search in [", "N", "]ode, [",   "B", "]aud, [", "P", "]hone, N[", "a",
                          "]me, [",      "C", "]ity or [", "Q", "]uit : "};
  for (int i = 0; i < 13; ++i) cs.Write(i % 2 ? 9 : 11, pieces[i]);
  cs.Write(15, "");
  cs.Write(15, echo);
  cs.NewLine();
  if (echo != "Quit") cs.Write(14, "Stand By Please, Searching");
}

// A search session up to its scan: the prompt with the typed text, the menu with the field's echo.
inline void SearchStart(CallerStream& cs, std::string_view typed, std::string_view echo) {
  SearchPrompt(cs, typed);
  FieldMenu(cs, echo);
}

// One dot for every hundred records scanned without a match.
inline void Dots(CallerStream& cs, int count) {
  for (int i = 0; i < count; ++i) cs.Write(14, ".");
}

// The end of a session in which nothing matched.
inline void NotFound(CallerStream& cs) {
  cs.NewLine();
  cs.Line(12, "String not found!", 0, 1);
}

inline std::string Pad(std::string_view s, std::size_t width) {
  std::string out(s);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

inline void PageStart(CallerStream& cs) {
  cs.Clear();
  cs.Line(15, kHeader, 1);
  cs.NewLine();
}

// A record's text as the caller sees it: every control byte (below 32, or 127) as "?".
inline std::string Shown(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return out;
}

// The result line: the address padded to 10 (a longer one followed by one space), the name
// padded and cut to 22 less the columns the address took beyond 10, but always followed by a
// space, the city padded to 22 and cut to 21, two spaces, the cost padded to 4, a space, the
// baud, a space and the phone. A line longer than 79 columns ends after the baud and the phone
// follows on a row of its own, ending in column 79.
inline void ResultLine(CallerStream& cs, const nodelist::NodelistEntry& e) {
  const std::string address = std::to_string(e.net) + "/" + std::to_string(e.node);
  const std::string address_column = address.size() < 10 ? Pad(address, 10) : address + " ";
  std::size_t name_width = 22 - (address_column.size() - 10);
  if (name_width < e.name.size() + 1) name_width = e.name.size() + 1;
  const std::string name = Pad(Shown(e.name), name_width).substr(0, name_width);
  const std::string cost = Pad(std::to_string(e.cost), 4);
  const std::string baud = std::to_string(e.baud);
  const std::string phone = Shown(e.phone);
  cs.Write(12, address_column);
  cs.Write(14, name);
  cs.Write(13, Pad(Shown(e.city), 22).substr(0, 21));
  cs.Write(0, "  ");
  cs.Write(10, cost);
  cs.Write(0, " ");
  if (address_column.size() + name.size() + 21 + 2 + cost.size() + 1 + baud.size() + 1 +
          phone.size() <=
      79) {
    cs.Write(15, baud);
    cs.Write(0, " ");
    cs.Line(11, phone);
  } else {
    cs.Line(15, baud);
    cs.Line(11, std::string(79 - phone.size(), ' ') + phone);
  }
}

inline void More(CallerStream& cs) {
  cs.Write(15, "More [Y/n]");
  cs.Erase(12, 10);
}

// Visitor mode after the banner: the found or not-found lines and the key prompt, wiped.
inline void VisitorReport(CallerStream& cs, std::string_view address, bool found) {
  Banner(cs, "Joe Sysop");
  cs.NewLine();
  cs.Write(9, "Your Net/Node number ");
  cs.Write(11, address);
  if (found) {
    cs.Line(9, " has been found!");
    cs.Line(9, "Your flag and/or security is now update as a visiting Sysop");
  } else {
    cs.Line(9, " has not been found!");
    cs.Line(9, "If you want to get your flag and/or security as a visiting SysOp");
    cs.Line(9, "Please leave a message to the SysOp and give more information");
    cs.Line(9, "about your BBS. Phone number,etc...");
  }
  cs.NewLine();
  cs.Write(15, "Press a key to continue");
  for (int i = 0; i < 23; ++i) cs.Raw("\b \b");
  cs.End();
}

// "Continue Search [Y/n]" after a result line, wiped again.
inline void ContinuePrompt(CallerStream& cs) {
  cs.Write(15, "Continue Search [Y/n]");
  cs.Erase(12, 21);
}

inline void Closing(CallerStream& cs) {
  cs.NewLine();
  cs.NewLine();
  cs.Line(12, "Thanks for using Tarvelin !");
  cs.Line(7, "");
  cs.End();
}

// The bytes the pieces written by fn send, from the start-up colour.
template <typename Fn>
std::string Sent(bool graphics, Fn&& fn) {
  CallerStream cs(graphics);
  fn(cs);
  return cs.str();
}

}  // namespace tarvelin::testing
