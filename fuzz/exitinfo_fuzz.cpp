// EXITINFO.BBS of any length and content: its size is found, a 644-byte file is converted to
// the 476-byte layout and back (byte for byte the file it was), and the visiting-sysop update
// rewrites the caller record. The file always keeps a whole layout, and the update changes only the
// flags and the security.
#include <algorithm>
#include <cstdlib>

#include "app/app.h"
#include "fuzz_support.h"
#include "support/kit_fixture.h"
#include "support/temp_dir.h"

namespace {

std::string ReadBack(const char* name) {
  return tarvelin::testing::ReadWholeFile(name).value_or("");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelin;
  namespace layout = doorkit::exitinfo_layout;
  fuzz::EnterScratchDirectory();
  if (size < 1) return 0;
  // Byte 0: bits 0-1 bring the file to 644 or 476 bytes so that each path runs often (0 and 3
  // keep its length as it is); the remaining bits pick the flag masks of the update.
  const std::uint8_t control = data[0];
  std::string file(fuzz::AsText(data + 1, size - 1));
  if ((control & 3) == 1) file.resize(layout::kQbSize, '\0');
  if ((control & 3) == 2) file.resize(layout::kRaSize, '\0');
  fuzz::WriteFile("EXITINFO.BBS", file);

  testing::KitFixture f;
  if (doorkit::FileSizeOf("EXITINFO.BBS") != file.size()) std::abort();
  if (file.size() == layout::kQbSize) {
    fuzz::RunCatchingEnd([&] { f.kit.ConvertExitInfoToRa("EXITINFO.BBS"); });
    if (ReadBack("EXITINFO.BBS").size() != layout::kRaSize) std::abort();
    fuzz::RunCatchingEnd([&] { f.kit.ConvertExitInfoToQuickBbs("EXITINFO.BBS"); });
    // Nothing changed the record: the BBS's file comes back byte for byte.
    if (ReadBack("EXITINFO.BBS") != file) std::abort();
  }

  app::Application app(f.kit);
  app.config().VisitorSecurity = "50";
  static constexpr const char* kMasks[4] = {"XnX-n---", "nnnnnnnn", "--------", "xX"};
  for (std::size_t i = 0; i < 4; ++i)
    app.config().VisitorFlags[i] = kMasks[(control >> (2 + i)) & 3];
  bool updated = false;
  fuzz::RunCatchingEnd([&] {
    fuzz::WriteFile("QNL_DAT.BBS", "");
    nodelist::NodelistFile list(*platform::RecordFile::Open("QNL_DAT.BBS"));
    app::VisitorMode visitor(f.kit, app.config(), list, "");
    visitor.ReadCallerRecord();
    visitor.ApplyVisitorRights();
    visitor.CloseCallerRecord();
    updated = true;
  });
  const std::string after = ReadBack("EXITINFO.BBS");
  if (!updated) {
    // Too short for a caller record: left as it was.
    if (file.size() >= layout::kRaSize || after != file) std::abort();
    return 0;
  }
  if (after.size() != file.size()) std::abort();
  for (std::size_t i = 0; i < after.size(); ++i) {
    const bool flags = i >= layout::kFlags && i < layout::kFlags + 4;
    const bool security = i == layout::kSecurity || i == layout::kSecurity + 1;
    if (!flags && !security && after[i] != file[i]) std::abort();
  }
  // The configured level (50), or the caller's own where it is higher: never lowered.
  auto level = [](const std::string& record) {
    return static_cast<unsigned>(static_cast<std::uint8_t>(record[layout::kSecurity])) |
           static_cast<unsigned>(static_cast<std::uint8_t>(record[layout::kSecurity + 1])) << 8;
  };
  if (level(after) != std::max(level(file), 50u)) std::abort();
  return 0;
}
