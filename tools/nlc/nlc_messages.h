// Texts for the compiler's messages. A message quotes nodelist text and archive member names,
// which anyone who contributes to a nodelist can fill with anything: quotes are cut short, and
// every control character is shown escaped, so a list cannot flood the sysop's terminal or send
// it commands (a window title, a screen clear) when the compiler is run by hand.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace tarvelin::nlc {

// Quoted text in messages is cut to this many characters, "..." marking the cut.
inline constexpr std::size_t kQuoteLength = 60;

// The text cut to kQuoteLength characters ("..." added when cut), without quotes.
std::string Cut(std::string_view text);
// The text cut as by Cut, in double quotes.
std::string Quoted(std::string_view text);

// A list's first line names it by its date, day number and CRC, which come at its end (about 75
// characters in): quoted whole up to this many characters.
inline constexpr std::size_t kFirstLineQuoteLength = 160;
std::string QuotedFirstLine(std::string_view first_line);

// The message as it may reach a terminal: the control characters (below 32, DEL, and the C1
// controls 128-159) and every byte that is not part of a well-formed UTF-8 character shown as
// \xNN (lower-case hex); printable ASCII and UTF-8 text pass unchanged.
std::string ForTerminal(std::string_view message);

// Messages go out as they come, each made safe for the terminal. A note tells of something
// done as it should be (an older list left out, a READ.ME skipped) and is left out with -q,
// which keeps only what needs the sysop.
class Reporter {
 public:
  explicit Reporter(std::ostream& err, bool quiet = false) : err_(err), quiet_(quiet) {}
  void operator()(std::string_view message) const { err_ << ForTerminal(message) << "\n"; }
  void Note(std::string_view message) const {
    if (!quiet_) (*this)(message);
  }
  bool quiet() const { return quiet_; }

 private:
  std::ostream& err_;
  bool quiet_;
};

}  // namespace tarvelin::nlc
