// The local console's stream interpreter with bytes of any content, in both modes: the cursor
// stays on the screen, and a stream written in pieces leaves the same screen as written whole
// (a sequence may be split anywhere).
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/console/console_writer.h"
#include "platform/console/screen.h"

namespace {

using tarvelin::platform::ConsoleWriter;
using tarvelin::platform::Screen;

void CheckCursor(const Screen& s) {
  if (s.cursor_column < 1 || s.cursor_column > Screen::kColumns || s.cursor_row < 1 ||
      s.cursor_row > Screen::kRows)
    std::abort();
}

bool SameScreen(const Screen& a, const Screen& b) {
  for (int i = 0; i < Screen::kCells; ++i) {
    if (!(a.cell(i) == b.cell(i))) return false;
  }
  return a.cursor_column == b.cursor_column && a.cursor_row == b.cursor_row;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelin;
  if (size < 2) return 0;
  // Byte 0 chooses the mode (bit 0: ANSI; bit 1: the mode changes with every piece, as writes
  // of the console library and of standard output interleave) and the cuts; byte 1 is the
  // console library's text attribute.
  const std::uint8_t control = data[0];
  const std::string_view stream = fuzz::AsText(data + 2, size - 2);
  Screen whole, pieces;
  whole.text_attr = pieces.text_attr = data[1];
  ConsoleWriter whole_writer, pieces_writer;
  bool ansi = control & 1;
  const bool interleave = control & 2;
  fuzz::ForEachPiece(stream, control >> 2, [&](std::string_view piece) {
    pieces_writer.Write(pieces, piece, ansi);
    CheckCursor(pieces);
    if (interleave) ansi = !ansi;
  });
  if (interleave) return 0;
  whole_writer.Write(whole, stream, ansi);
  CheckCursor(whole);
  if (!SameScreen(whole, pieces) || whole_writer.stream_attr() != pieces_writer.stream_attr())
    std::abort();
  return 0;
}
