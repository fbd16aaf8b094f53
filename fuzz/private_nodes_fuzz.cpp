// Private.Nod of any content: at most 100 entries are kept, each a net/node pair without
// blanks around it, and each is found again by the comparison the result lines use.
#include <cstdlib>

#include "app/private_nodes.h"
#include "fuzz_support.h"

namespace {

bool IsNumber(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelin;
  fuzz::EnterScratchDirectory();
  fuzz::WriteFile("Private.Nod", fuzz::AsText(data, size));
  fuzz::RunCatchingEnd([&] {
    const app::PrivateNodes list = app::ReadPrivateNodes(app::kPrivateNodesName);
    if (list.entries.size() > app::PrivateNodes::kMaxEntries) std::abort();
    for (const auto& entry : list.entries) {
      const std::string_view e = entry.view();
      const std::size_t slash = e.find('/');
      if (slash == std::string_view::npos || !IsNumber(e.substr(0, slash)) ||
          !IsNumber(e.substr(slash + 1)) || !list.Contains(e))
        std::abort();
    }
  });
  return 0;
}
