// The display-file interpreter alone: bytes in, steps out, without a kit, a file or a clock.
#include "doorkit/display_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelin::doorkit {
namespace {

// The steps of a file written out: "S" for a clear-screen, "W" for a wait for Enter, then the
// bytes in brackets or "F:c" / "K:c" for a code; steps separated by spaces.
std::string Steps(const std::string& file, std::uint16_t* lines = nullptr) {
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  DisplayFileReader reader(bytes);
  DisplayStep step;
  std::string out;
  while (reader.Next(&step)) {
    if (!out.empty()) out += ' ';
    if (step.clear_screen) out += 'S';
    if (step.wait_for_enter) out += 'W';
    if (step.send == DisplayStep::Send::kCtrlF) {
      out += std::string("F:") + step.code;
    } else if (step.send == DisplayStep::Send::kCtrlK) {
      out += std::string("K:") + step.code;
    } else {
      out += "[" + std::string(step.bytes.view()) + "]";
    }
  }
  if (lines) *lines = reader.lines();
  return out;
}

TEST(DisplayFileReaderTest, EachByteAndTheSequencesItStarts) {
  const struct {
    std::string file, steps;
  } cases[] = {
      {"ab", "[a] [b]"},
      {"\r\n", "[\r\n]"},
      {"\rx", "[\rx]"},
      {"\r", "[\r]"},               // cut short: sent as read
      {"\x1b[2J", "S[]"},           // the clear-screen sends nothing
      {"\r\x1b[2J", "S[]"},         // chained after a CR: the CR goes too
      {"\x1b[2", "[\x1b[2]"},       // cut short at the end of the file
      {"\x1b[0m", "[\x1b[0] [m]"},  // any other one passes, as far as read
      {"\x01", "W[]"},              // Ctrl-A: wait for Enter
      {"\x1b[\x01", "W[]"},         // chained after ESC [
      {"\x06"
       "A",
       "F:A"},         // Ctrl-F and its code
      {"\x06", "[]"},  // without its code: dropped
      {"\x0b"
       "O",
       "K:O"},  // Ctrl-K and its code
      {"\x0b", "[]"},
      {"\x06\x0b"
       "W",
       "K:W"},  // a Ctrl-K as the Ctrl-F's code
      {"\x06\x0b", "[]"},
      {"\r\x06"
       "A",
       "F:A"},  // the CR read on is replaced too
  };
  for (const auto& c : cases) EXPECT_EQ(Steps(c.file), c.steps) << "[" << c.file << "]";
}

// A CR LF pair counts a line; an LF alone, an LF before a CR, and a CR LF whose CR was read on
// after another CR do not (the second CR is taken with the first).
TEST(DisplayFileReaderTest, CountsCrLfPairsOnly) {
  std::uint16_t lines = 0;
  Steps("one\r\ntwo\n\rthree\r\r\nfour\r\n", &lines);
  EXPECT_EQ(lines, 2);
}

}  // namespace
}  // namespace tarvelin::doorkit
