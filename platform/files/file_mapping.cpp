#include "platform/files/file_mapping.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace tarvelin::platform {
namespace {

// The live mappings, as the SIGBUS handler sees them. A handler may only touch lock-free
// atomics, so this is a small fixed table rather than a container.
struct Slot {
  std::atomic<std::uintptr_t> begin{0}, end{0};
  std::atomic<bool> cut{false};
};
constexpr int kSlots = 8;
Slot g_slots[kSlots];
struct sigaction g_previous_bus {};
std::atomic<bool> g_handler_installed{false};

std::size_t PageSize() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

void OnBusError(int signo, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& slot : g_slots) {
    const std::uintptr_t begin = slot.begin.load(), end = slot.end.load();
    if (address < begin || address >= end) continue;
    // The page is gone from the file: zeros in its place, and the reader is told.
    const std::uintptr_t page = address & ~(static_cast<std::uintptr_t>(PageSize()) - 1);
    if (mmap(reinterpret_cast<void*>(page), PageSize(), PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
      break;
    slot.cut.store(true);
    return;
  }
  // Not ours: the fault is handled as it would have been without us.
  if (g_previous_bus.sa_flags & SA_SIGINFO) {
    if (g_previous_bus.sa_sigaction) return g_previous_bus.sa_sigaction(signo, info, context);
  } else if (g_previous_bus.sa_handler != SIG_DFL && g_previous_bus.sa_handler != SIG_IGN) {
    return g_previous_bus.sa_handler(signo);
  }
  signal(SIGBUS, SIG_DFL);  // the faulting read runs again and ends the process as SIGBUS
}

void InstallBusHandler() {
  if (g_handler_installed.exchange(true)) return;
  struct sigaction sa {};
  sa.sa_sigaction = OnBusError;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, &g_previous_bus);
}

// `length` bytes of anonymous zero pages, starting at a multiple of 2 MiB when the reservation
// is that long: the page cache holds a file written in large pieces in folios of up to 2 MiB,
// which the kernel can then map whole, a fault for each rather than one for every 16 pages
// (at 125 MB, 5 ms of faults less in a session's first search here).
void* Reserve(std::size_t length) {
  constexpr std::size_t kAlign = std::size_t{2} << 20;
  if (length < kAlign) {
    void* base = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return base == MAP_FAILED ? nullptr : base;
  }
  if (length > SIZE_MAX - kAlign) return nullptr;
  void* wide = mmap(nullptr, length + kAlign, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (wide == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(wide);
  const std::uintptr_t aligned = (start + kAlign - 1) & ~(std::uintptr_t{kAlign} - 1);
  if (aligned > start) munmap(wide, aligned - start);
  const std::size_t after = start + length + kAlign - (aligned + length);
  if (after > 0) munmap(reinterpret_cast<void*>(aligned + length), after);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

std::optional<FileMapping> FileMapping::Map(int fd, std::uint64_t size, std::size_t slack) {
  const std::size_t page = PageSize();
  if (size == 0 || size > SIZE_MAX - slack - page) return std::nullopt;
  const std::size_t file_length = (static_cast<std::size_t>(size) + page - 1) / page * page;
  const std::size_t length = (static_cast<std::size_t>(size) + slack + page - 1) / page * page;
  int slot = -1;
  for (int i = 0; i < kSlots && slot < 0; ++i) {
    std::uintptr_t free_mark = 0;
    // A slot is taken by marking its end before it holds the range; the handler ignores it
    // until begin is set.
    if (g_slots[i].end.compare_exchange_strong(free_mark, 1)) slot = i;
  }
  if (slot < 0) return std::nullopt;
  InstallBusHandler();
  // The reservation: anonymous zero pages for the slack, the file mapped over its start.
  void* base = Reserve(length);
  if (base == nullptr) {
    g_slots[slot].end.store(0);
    return std::nullopt;
  }
  if (mmap(base, file_length, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
    munmap(base, length);
    g_slots[slot].end.store(0);
    return std::nullopt;
  }
  // Read once from start to end, again and again: ask for the pages ahead of time.
  madvise(base, file_length, MADV_WILLNEED);
  const auto begin = reinterpret_cast<std::uintptr_t>(base);
  g_slots[slot].cut.store(false);
  g_slots[slot].end.store(begin + file_length);
  g_slots[slot].begin.store(begin);
  return FileMapping(static_cast<std::uint8_t*>(base), size, length, slot);
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      length_(std::exchange(other.length_, 0)),
      slot_(std::exchange(other.slot_, -1)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    length_ = std::exchange(other.length_, 0);
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

FileMapping::~FileMapping() {
  Release();
}

bool FileMapping::Cut() const {
  return slot_ >= 0 && g_slots[slot_].cut.load();
}

void FileMapping::Release() {
  if (slot_ < 0) return;
  g_slots[slot_].begin.store(0);
  munmap(data_, length_);
  g_slots[slot_].cut.store(false);
  g_slots[slot_].end.store(0);
  slot_ = -1;
  data_ = nullptr;
}

}  // namespace tarvelin::platform
