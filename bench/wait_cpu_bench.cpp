// Waiting costs no CPU: the kit waits at GetKey on a real socket line with the poll waiter and
// the real clock until the caller's key comes (10 seconds; TARVELIN_WAIT_BENCH_MS changes it),
// and the CPU time of the waiting thread (getrusage) is reported as cpu_ms. Goal: under 50 ms.
// Also: the cost of one Status() with no input, as the nodelist scan asks once per record.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/socket_kit.h"

namespace {

double ThreadCpuMs() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

int WaitMs() {
  const char* v = std::getenv("TARVELIN_WAIT_BENCH_MS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 10000;
}

void BM_GetKeyWaitCpu(benchmark::State& state) {
  const int wait_ms = WaitMs();
  for (auto _ : state) {
    tarvelin::testing::SocketKit k;
    std::thread caller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
      [[maybe_unused]] ssize_t n = write(k.peer, "k", 1);
    });
    const double before = ThreadCpuMs();
    const std::uint8_t key = k.kit.GetKey();
    const double cpu = ThreadCpuMs() - before;
    caller.join();
    benchmark::DoNotOptimize(key);
    state.counters["cpu_ms"] = cpu;
    state.counters["waited_ms"] = wait_ms;
  }
}
BENCHMARK(BM_GetKeyWaitCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StatusWithoutInput(benchmark::State& state) {
  tarvelin::testing::SocketKit k;
  for (auto _ : state) benchmark::DoNotOptimize(k.kit.RemoteKeyWaiting());
}
BENCHMARK(BM_StatusWithoutInput);

void BM_CarrierDetected(benchmark::State& state) {
  tarvelin::testing::SocketKit k;
  for (auto _ : state) benchmark::DoNotOptimize(k.kit.CarrierDetected());
}
BENCHMARK(BM_CarrierDetected);

}  // namespace
