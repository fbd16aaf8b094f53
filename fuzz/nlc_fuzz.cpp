// libFuzzer target for the compiler's readers of outside input: the nodelist text and cost
// table parsers, the line reader, nodediffs, the internet flags and the message escaping. Any
// bytes must go through without a crash; every record written must be whole, and no escaped
// message may hold a control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "tools/nlc/internet_address.h"
#include "tools/nlc/nlc_messages.h"
#include "tools/nlc/nodediff.h"
#include "tools/nlc/nodelist_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelin::nlc;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const CostTable costs = CostTable::Parse("cost", text, nullptr);
  CompileOptions options;
  options.default_zone = size % 2 ? 1 : 0;
  options.internet = size % 3 == 0;
  options.costs = &costs;
  NodelistCompiler compiler(options);
  StringSource source(text);
  LineReader reader(source, std::numeric_limits<std::uint64_t>::max());
  compiler.CompileList("fuzz", reader);
  if (compiler.records().size() % 125 != 0) std::abort();
  for (const auto& m : compiler.messages())
    for (unsigned char c : ForTerminal(m))
      if (c < 32 || c == 127) std::abort();
  (void)InternetAddress(text);

  // The input split at its first 0xFF: an old list and a nodediff for it.
  const std::size_t split = text.find('\xFF');
  const std::string_view old_text = text.substr(0, split);
  const std::string_view diff_text =
      split == std::string_view::npos ? text : text.substr(split + 1);
  StringSource old_source(old_text), diff_source(diff_text);
  LineReader old_reader(old_source), diff_reader(diff_source);
  DiffApplier applier(old_reader, "old", diff_reader, "diff", 1 << 20);
  Line line;
  std::size_t bytes = 0;
  while (applier.Next(&line)) bytes += line.text.size() + 2;
  if (bytes > (1u << 20)) std::abort();
  return 0;
}
