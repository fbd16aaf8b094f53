// QNL_DAT.BBS of any length and content, scanned as a search and a lookup scan it.
#include "doorkit/helpers.h"
#include "fuzz_support.h"
#include "nodelist/nodelist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelin;
  fuzz::EnterScratchDirectory();
  fuzz::WriteFile("QNL_DAT.BBS", fuzz::AsText(data, size));
  fuzz::RunCatchingEnd([&] {
    auto file = platform::RecordFile::Open("QNL_DAT.BBS");
    if (!file) return;
    nodelist::NodelistFile nodelist(std::move(*file));
    nodelist.Rewind();
    char buf[24];
    std::size_t total = 0;
    while (!nodelist.AtEnd()) {
      nodelist.ReadNext();
      const nodelist::NodelistRecord& r = nodelist.current();
      total += doorkit::DecimalText(r.Net(), buf).size() + doorkit::UpperCaseText(r.Name()).size() +
               doorkit::UpperCaseText(r.City()).size() + r.Phone().size();
    }
    // Keeps the work from being optimised away: the total of a file is never that large.
    if (total == SIZE_MAX) abort();
  });
  return 0;
}
