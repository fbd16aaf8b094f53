// The key decoder with terminal bytes of any content, arriving in pieces at times the input
// chooses: at most two keys per byte, a pending ESC always settles once its time is up, and a
// stream fed in pieces at one moment gives the keys it gives fed whole. The seed chooses the
// sysop's terminal or the caller's line, and for the caller UTF-8 input.
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "platform/console/key_decoder.h"

namespace {

using tarvelin::platform::KeyDecoder;

void Drain(KeyDecoder& d, std::vector<std::uint8_t>& keys) {
  while (d.HasKey()) keys.push_back(d.TakeKey());
}

// Settles whatever is pending, as the console does when the timeout has passed; each settle
// must take at least one byte off, so the stream length bounds the rounds.
void SettleAll(KeyDecoder& d, std::int64_t& now, std::size_t bytes,
               std::vector<std::uint8_t>& keys) {
  for (std::size_t round = 0; d.MsUntilSettled(now) != -1; ++round) {
    if (round > bytes) std::abort();
    now += d.MsUntilSettled(now);
    d.Settle(now);
    Drain(d, keys);
  }
}

KeyDecoder MakeDecoder(std::uint8_t seed) {
  KeyDecoder d((seed & 1) != 0 ? KeyDecoder::Source::kCaller : KeyDecoder::Source::kSysopTerminal);
  d.SetUtf8Input((seed & 3) == 3);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelin;
  if (size < 1) return 0;
  const std::uint8_t seed = data[0];
  const std::string_view stream = fuzz::AsText(data + 1, size - 1);

  // In pieces, at times that advance by 0 to 150 ms between them, settling and taking keys
  // as the console's wait loop does.
  {
    KeyDecoder d = MakeDecoder(seed);
    std::vector<std::uint8_t> keys;
    std::int64_t now = 1000;
    std::size_t fed = 0;
    fuzz::Splitter clock(seed ^ 0x5A);
    fuzz::ForEachPiece(stream, seed, [&](std::string_view piece) {
      now += static_cast<std::int64_t>(clock.Next() * 10);
      const int left = d.MsUntilSettled(now);
      if (left == 0 || left < -1) std::abort();
      d.Settle(now);
      d.Feed(piece, now);
      fed += piece.size();
      Drain(d, keys);
      if (keys.size() > 2 * fed) std::abort();
    });
    SettleAll(d, now, stream.size(), keys);
    if (keys.size() > 2 * stream.size()) std::abort();
  }

  // Whole and in pieces at one moment, then settled: the same keys.
  std::vector<std::uint8_t> whole_keys, piece_keys;
  {
    KeyDecoder d = MakeDecoder(seed);
    std::int64_t now = 0;
    d.Feed(stream, now);
    Drain(d, whole_keys);
    SettleAll(d, now, stream.size(), whole_keys);
  }
  {
    KeyDecoder d = MakeDecoder(seed);
    std::int64_t now = 0;
    fuzz::ForEachPiece(stream, seed, [&](std::string_view piece) {
      d.Feed(piece, now);
      Drain(d, piece_keys);
    });
    SettleAll(d, now, stream.size(), piece_keys);
  }
  if (whole_keys != piece_keys) std::abort();
  return 0;
}
