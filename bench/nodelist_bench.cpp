// Nodelist scan figures over a generated QNL_DAT.BBS of 1,000,000 records: the scan of a search
// (Name and Node tests), a plain block read of the same file for comparison, and
// whole search sessions against the fake line. The file is written under $TMPDIR once and reused.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/search_scan.h"
#include "nodelist/nodelist.h"
#include "platform/files/dos_file.h"
#include "support/app_fixture.h"

namespace tarvelin {
namespace {

constexpr long kRecords = 1'000'000;
const std::string kDirectory = [] {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarvelin-bench/";
}();
const std::string kFile = kDirectory + "QNL_DAT.BBS";

// Every 100th system has TEXAS in its name, so a Name search for it matches 1% of the records.
const std::string& NodelistFileName() {
  static const std::string name = [] {
    const auto expected_size = static_cast<std::uintmax_t>(kRecords * 125);
    std::error_code ec;
    if (std::filesystem::file_size(kFile, ec) != expected_size) {
      std::filesystem::create_directories(kDirectory);
      std::string bytes;
      bytes.reserve(static_cast<std::size_t>(expected_size));
      for (long i = 0; i < kRecords; ++i) {
        nodelist::NodelistEntry e;
        e.zone = 1;
        // Sorted by net as a compiled nodelist is: 250 systems per net.
        e.net = static_cast<std::int16_t>(100 + i / 250);
        e.node = static_cast<std::int16_t>(1 + i % 250);
        e.name = (i % 100 == 7 ? "Texas BBS " : "Fido Point ") + std::to_string(i % 100000);
        e.city = "Springfield County " + std::to_string(i % 977);
        e.phone = "1-555-" + std::to_string(1000000 + i % 9000000);
        e.baud = static_cast<std::int16_t>(i % 3 == 0 ? 9600 : i % 3 == 1 ? 14400 : 2400);
        e.cost = static_cast<std::int16_t>(i % 50);
        nodelist::AppendNodelistRecord(bytes, e);
      }
      std::ofstream(kFile, std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return kFile;
  }();
  return name;
}

nodelist::NodelistFile OpenNodelistFile() {
  auto file = platform::RecordFile::Open(NodelistFileName());
  return nodelist::NodelistFile(std::move(*file));
}

// The scan of a search with nobody watching: dots and keys cost nothing, every match counts.
class CountingVisitor final : public app::ScanVisitor {
 public:
  void ProgressDots(std::uint64_t count) override { dots += static_cast<long>(count); }
  bool TakeStruckKeys() override { return false; }
  app::ScanStep AfterRecord(const nodelist::NodelistRecord&, bool matched, bool&) override {
    matches += matched;
    return app::ScanStep::kGoOn;
  }
  long dots = 0, matches = 0;
};

void Scan(benchmark::State& state, char field_key, std::string_view search,
          app::TextFilter filter = app::TextFilter::kBest) {
  nodelist::NodelistFile file = OpenNodelistFile();
  const app::SearchFieldRow& row = *app::SearchFieldForKey(field_key);
  for (auto _ : state) {
    CountingVisitor visitor;
    app::ScanNodelist(file, row, search, visitor, filter);
    benchmark::DoNotOptimize(visitor.matches);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The record reads of a scan alone, for telling the file layer's share from the search's.
void BM_RecordReadsOnly(benchmark::State& state) {
  nodelist::NodelistFile file = OpenNodelistFile();
  for (auto _ : state) {
    long sum = 0;
    file.Rewind();
    while (!file.AtEnd()) {
      file.ReadNext();
      sum += file.current().bytes[3];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ScanNameField(benchmark::State& state) {
  Scan(state, 'A', "TEXAS");
}
// The same without vector instructions, as on a CPU that has none.
void BM_ScanNameFieldPlain(benchmark::State& state) {
  Scan(state, 'A', "TEXAS", app::TextFilter::kPlain);
}
void BM_ScanNodeField(benchmark::State& state) {
  Scan(state, 'N', "77777");
}

// In 64 KiB reads into a page-aligned buffer, as dd reads.
void BM_PlainBlockRead(benchmark::State& state) {
  constexpr std::size_t kBlock = 64 * 1024, kPage = 4096;
  auto file = platform::RecordFile::Open(NodelistFileName());
  std::vector<std::uint8_t> buffer(kBlock + kPage);
  const std::span<std::uint8_t> block(
      buffer.data() + (kPage - reinterpret_cast<std::uintptr_t>(buffer.data()) % kPage) % kPage,
      kBlock);
  for (auto _ : state) {
    if (!file->Seek(0).ok()) throw std::runtime_error("cannot seek in the nodelist");
    std::size_t total = 0;
    for (;;) {
      platform::IoResult<std::size_t> n = file->ReadSome(block);
      if (!n.ok()) throw std::runtime_error(n.failure().reason);
      if (n.value() == 0) break;
      total += n.value();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// A whole session for a Node text that no record holds: typed ahead, so the door never waits.
void BM_SessionNoMatch(benchmark::State& state) {
  testing::AppFixture f;
  f.GoRemote(/*graphics=*/true, 32767);
  f.app.config().NodelistPath = kDirectory;
  NodelistFileName();
  f.app.OpenNodelist();
  for (auto _ : state) {
    f.line.QueueInput("77777\rN");
    f.search().SearchSession();
    f.line.TakeSent();
    f.console.output.clear();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// A Name search matching 1% of the records (10,000 result lines, 527 pages), every "More"
// answered Y. The caller answers only when asked: a key typed ahead would be taken by the
// scan's key test and bring an extra "More" question instead of answering one.
void BM_SessionOnePercentMatches(benchmark::State& state) {
  testing::AppFixture f;
  f.GoRemote(/*graphics=*/true, 32767);
  f.app.config().NodelistPath = kDirectory;
  NodelistFileName();
  f.app.OpenNodelist();
  f.waiter.on_wait = [&f](int) { f.line.QueueInput("Y"); };
  std::size_t sent = 0;
  for (auto _ : state) {
    f.line.QueueInput("texas\rA");
    f.search().SearchSession();
    sent = f.line.TakeSent().size();
    f.console.output.clear();
  }
  state.counters["bytes_to_caller"] = static_cast<double>(sent);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_PlainBlockRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordReadsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanNameField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanNameFieldPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanNodeField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionOnePercentMatches)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvelin
