// libFuzzer target for the nodelist text and cost table parsers: any bytes must compile
// without a crash, and every record written must be whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/nlc/nodelist_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tarvelin::nlc::CostTable costs = tarvelin::nlc::CostTable::Parse("cost", text, nullptr);
  tarvelin::nlc::CompileOptions options;
  options.default_zone = size % 2 ? 1 : 0;
  options.costs = &costs;
  tarvelin::nlc::NodelistCompiler compiler(options);
  compiler.AddFile("fuzz", text);
  if (compiler.records().size() % 125 != 0) std::abort();
  return 0;
}
