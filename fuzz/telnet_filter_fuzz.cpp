// The telnet filter with a peer's bytes of any content: no more data out than bytes in, a
// stream received in pieces gives the data, answers and option states it gives received whole,
// and the data, sent again as a telnet peer sends it, is received back unchanged.
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/line/telnet_filter.h"

namespace {

using tarvelin::platform::TelnetFilter;

const std::uint8_t* Bytes(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelin;
  if (size < 1) return 0;
  const std::uint8_t seed = data[0];
  const bool started = seed & 1;
  const std::string_view stream = fuzz::AsText(data + 1, size - 1);

  TelnetFilter whole, pieces;
  std::string whole_data, whole_answers, piece_data, piece_answers;
  if (started) {
    whole.Start(&whole_answers);
    pieces.Start(&piece_answers);
  }
  whole.Receive(Bytes(stream), stream.size(), &whole_data, &whole_answers);
  fuzz::ForEachPiece(stream, seed >> 1, [&](std::string_view piece) {
    const std::size_t before = piece_data.size();
    pieces.Receive(Bytes(piece), piece.size(), &piece_data, &piece_answers);
    if (piece_data.size() - before > piece.size()) std::abort();
  });
  if (whole_data != piece_data || whole_answers != piece_answers ||
      whole.echo_on() != pieces.echo_on() ||
      whole.suppress_go_ahead_on() != pieces.suppress_go_ahead_on())
    std::abort();
  // Every answer is a three-byte command, at most one per option byte received.
  if (whole_answers.size() % 3 != 0 || whole_answers.size() > 6 + stream.size() * 3) std::abort();

  // The data, sent back as a telnet peer sends it (IAC doubled, a CR as CR NUL), is received
  // back as it is.
  std::string encoded, again, answers;
  for (const char c : whole_data) {
    TelnetFilter::Encode(static_cast<std::uint8_t>(c), &encoded);
    if (c == '\r') encoded.push_back('\0');
  }
  TelnetFilter fresh;
  fresh.Receive(Bytes(encoded), encoded.size(), &again, &answers);
  if (again != whole_data || !answers.empty()) std::abort();
  return 0;
}
