#include "support/allocation_counter.h"

#include <cxxabi.h>
#include <errno.h>
#include <execinfo.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace test_support {
namespace {

constexpr size_t kMaxThreads = 4096;
constexpr int kStacksPerThread = 8;
constexpr int kFrames = 24;
// The counting function and the allocator entry point head every stack.
constexpr int kOwnFrames = 2;

// What one thread allocated in the current window. A thread claims its slot at its first
// counted allocation and keeps it for the life of the process.
struct Slot {
  std::atomic<int> tid;
  std::atomic<uint64_t> count;
  std::atomic<uint64_t> tlsLibrary;
  std::atomic<int> stacks;
  char name[16];
  int depth[kStacksPerThread];
  void* frames[kStacksPerThread][kFrames];
};

Slot g_slots[kMaxThreads];
std::atomic<size_t> g_claimed{0};
std::atomic<bool> g_counting{false};

// Constant-initialised, so reading them from inside malloc needs no allocation of their own.
thread_local Slot* t_slot = nullptr;
thread_local bool t_inside = false;
// Set while the TLS library allocates through the functions handed to it below. Volatile: the
// compiler takes malloc for a call that reads no memory of ours and would drop the stores around it.
thread_local volatile bool t_tlsLibrary = false;

Slot* ClaimSlot() {
  const size_t index = g_claimed.fetch_add(1, std::memory_order_relaxed);
  if (index >= kMaxThreads) return nullptr;
  Slot& slot = g_slots[index];
  slot.tid.store(static_cast<int>(gettid()), std::memory_order_relaxed);
  prctl(PR_GET_NAME, slot.name, 0, 0, 0);
  slot.name[sizeof slot.name - 1] = '\0';
  t_slot = &slot;
  return &slot;
}

void CountAllocation() {
  if (!g_counting.load(std::memory_order_relaxed) || t_inside) return;
  // The guard keeps what the counting itself allocates (the unwinder's first use) out of it.
  t_inside = true;
  Slot* slot = t_slot != nullptr ? t_slot : ClaimSlot();
  if (slot != nullptr && t_tlsLibrary) {
    slot->tlsLibrary.fetch_add(1, std::memory_order_relaxed);
  } else if (slot != nullptr) {
    slot->count.fetch_add(1, std::memory_order_relaxed);
    // A thread may allocate before it names itself (the sanitizers' thread start does).
    prctl(PR_GET_NAME, slot->name, 0, 0, 0);
    const int kept = slot->stacks.load(std::memory_order_acquire);
    if (kept < kStacksPerThread) {
      // Each different call stack once.
      void** frames = slot->frames[kept];
      const int depth = backtrace(frames, kFrames);
      bool seen = false;
      for (int k = 0; k < kept && !seen; ++k) {
        seen = slot->depth[k] == depth && std::memcmp(slot->frames[k], frames, sizeof(void*) * size_t(depth)) == 0;
      }
      if (!seen) {
        slot->depth[kept] = depth;
        slot->stacks.store(kept + 1, std::memory_order_release);
      }
    }
  }
  t_inside = false;
}

// The heap bytes held since an AllocatedBytesPeak started, and their highest level.
std::atomic<bool> g_measuringBytes{false};
std::atomic<int64_t> g_heldBytes{0};
std::atomic<int64_t> g_peakBytes{0};

void AddHeldBytes(int64_t bytes) {
  if (!g_measuringBytes.load(std::memory_order_relaxed) || bytes == 0) return;
  const int64_t held = g_heldBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  int64_t peak = g_peakBytes.load(std::memory_order_relaxed);
  while (held > peak && !g_peakBytes.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
  }
}

// The name a thread has now; the name it had at its first allocation once it has ended.
std::string ThreadName(const Slot& slot) {
  std::ifstream comm("/proc/self/task/" + std::to_string(slot.tid.load()) + "/comm");
  std::string name;
  if (comm && std::getline(comm, name) && !name.empty()) return name;
  return slot.name;
}

// "function+offset" for each frame below the allocator's own, demangled where it can be, up to
// the thread's entry.
std::string Symbolise(void* const* frames, int depth) {
  std::string text;
  char** symbols = backtrace_symbols(frames, depth);
  if (symbols == nullptr) return text;
  // Under a sanitizer its runtime's frames come between the hook and the allocator entry point.
  int first = kOwnFrames;
  for (int i = 0; i < std::min(depth, kOwnFrames + 6); ++i) {
    if (std::strstr(symbols[i], "/libasan.so") != nullptr || std::strstr(symbols[i], "/libtsan.so") != nullptr) first = i + 1;
  }
  for (int i = first; i < depth; ++i) {
    std::string line = symbols[i];
    if (line.find("libstdc++") != std::string::npos && i > first + 1) break;  // the thread's start
    const size_t open = line.find('(');
    const size_t plus = line.find('+', open);
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      const std::string mangled = line.substr(open + 1, plus - open - 1);
      int status = 0;
      char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
      if (status == 0 && demangled != nullptr) line = std::string(demangled) + line.substr(plus, line.find(')', plus) - plus);
      std::free(demangled);
    }
    text += "    " + line + "\n";
  }
  std::free(symbols);
  return text;
}

// The TLS library allocates through these, handed to it before main (it takes them only ahead of
// its first allocation): what it allocates inside its own calls is told apart from the rest.
void* TlsLibraryMalloc(size_t size, const char* /*file*/, int /*line*/) {
  t_tlsLibrary = true;
  void* memory = std::malloc(size);
  t_tlsLibrary = false;
  return memory;
}
void* TlsLibraryRealloc(void* memory, size_t size, const char* /*file*/, int /*line*/) {
  t_tlsLibrary = true;
  void* moved = std::realloc(memory, size);
  t_tlsLibrary = false;
  return moved;
}
void TlsLibraryFree(void* memory, const char* /*file*/, int /*line*/) { std::free(memory); }
const bool g_tlsLibraryCounted = CRYPTO_set_mem_functions(TlsLibraryMalloc, TlsLibraryRealloc, TlsLibraryFree) == 1;

#if defined(TREVANNA_SANITIZED)
// The sanitizers keep their own allocator; their hook sees every allocation, operator new too,
// and the stacks are taken there as in the plain build.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                        void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* memory);
void SanitizerMallocHook(const volatile void*, size_t size) {
  CountAllocation();
  AddHeldBytes(static_cast<int64_t>(size));
}
void SanitizerFreeHook(const volatile void* memory) {
  if (g_measuringBytes.load(std::memory_order_relaxed) && memory != nullptr) {
    AddHeldBytes(-static_cast<int64_t>(__sanitizer_get_allocated_size(memory)));
  }
}
void InstallHooks() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(SanitizerMallocHook, SanitizerFreeHook) != 0;
  (void)installed;
}
#else
void InstallHooks() {}
#endif

}  // namespace

AllocationWindow::AllocationWindow() {
  InstallHooks();
  // The unwinder loads on its first use; not inside a counted allocation.
  void* frames[2];
  backtrace(frames, 2);
  const size_t claimed = std::min(g_claimed.load(), kMaxThreads);
  for (size_t i = 0; i < claimed; ++i) {
    g_slots[i].count.store(0);
    g_slots[i].tlsLibrary.store(0);
    g_slots[i].stacks.store(0);
  }
  g_counting.store(true);
}

AllocationWindow::~AllocationWindow() { g_counting.store(false); }

std::vector<ThreadAllocations> AllocationWindow::Stop() {
  g_counting.store(false);
  std::vector<ThreadAllocations> threads;
  const size_t claimed = std::min(g_claimed.load(), kMaxThreads);
  for (size_t i = 0; i < claimed; ++i) {
    const Slot& slot = g_slots[i];
    const uint64_t count = slot.count.load();
    const uint64_t tlsLibrary = slot.tlsLibrary.load();
    if (count == 0 && tlsLibrary == 0) continue;
    ThreadAllocations thread;
    thread.tid = slot.tid.load();
    thread.name = ThreadName(slot);
    thread.count = count;
    thread.tlsLibrary = tlsLibrary;
    for (int k = 0; k < std::min(slot.stacks.load(), kStacksPerThread); ++k) {
      thread.stacks.push_back(Symbolise(slot.frames[k], slot.depth[k]));
    }
    threads.push_back(std::move(thread));
  }
  std::sort(threads.begin(), threads.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
  return threads;
}

namespace {

// The calling thread's count in the current window.
uint64_t ThreadCount() {
  const bool inside = t_inside;
  t_inside = true;
  const Slot* slot = t_slot != nullptr ? t_slot : ClaimSlot();
  t_inside = inside;
  return slot != nullptr ? slot->count.load() : 0;
}

}  // namespace

bool TlsLibraryAllocationsTold() { return g_tlsLibraryCounted; }

AllocatedBytesPeak::AllocatedBytesPeak() {
  InstallHooks();
  g_heldBytes.store(0);
  g_peakBytes.store(0);
  g_measuringBytes.store(true);
}

AllocatedBytesPeak::~AllocatedBytesPeak() { g_measuringBytes.store(false); }

uint64_t AllocatedBytesPeak::Peak() const { return static_cast<uint64_t>(std::max<int64_t>(0, g_peakBytes.load())); }

ThisThreadAllocations::ThisThreadAllocations() : _start(ThreadCount()) {}

uint64_t ThisThreadAllocations::Count() const {
  const uint64_t now = ThreadCount();
  return now - std::min(now, _start);
}

std::string DescribeAllocations(const std::vector<ThreadAllocations>& threads, const std::vector<std::string>& names) {
  std::string text;
  for (const ThreadAllocations& thread : threads) {
    if (thread.count == 0 || std::find(names.begin(), names.end(), thread.name) == names.end()) continue;
    text += thread.name + " (" + std::to_string(thread.tid) + "): " + std::to_string(thread.count) + " allocations\n";
    for (const std::string& stack : thread.stacks) text += "  one of them at\n" + stack;
  }
  return text;
}

}  // namespace test_support

#if !defined(TREVANNA_SANITIZED)
// The process's allocator entry points, counting and then handing on to the C library's own
// allocator (whose free releases what any of them gave).
extern "C" {

void* __libc_malloc(size_t size) noexcept;
void __libc_free(void* memory) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* memory, size_t size) noexcept;
void* __libc_memalign(size_t alignment, size_t size) noexcept;
void* __libc_valloc(size_t size) noexcept;
void* __libc_pvalloc(size_t size) noexcept;

// The usable size of a block, counted while an AllocatedBytesPeak measures.
inline int64_t HeldBy(void* memory) noexcept {
  return memory != nullptr ? static_cast<int64_t>(malloc_usable_size(memory)) : 0;
}
inline bool MeasuringBytes() noexcept { return test_support::g_measuringBytes.load(std::memory_order_relaxed); }
inline void* Held(void* memory) noexcept {
  if (MeasuringBytes()) test_support::AddHeldBytes(HeldBy(memory));
  return memory;
}

void* malloc(size_t size) noexcept {
  test_support::CountAllocation();
  return Held(__libc_malloc(size));
}

void free(void* memory) noexcept {
  if (MeasuringBytes()) test_support::AddHeldBytes(-HeldBy(memory));
  __libc_free(memory);
}

void* calloc(size_t count, size_t size) noexcept {
  test_support::CountAllocation();
  return Held(__libc_calloc(count, size));
}

void* realloc(void* memory, size_t size) noexcept {
  test_support::CountAllocation();
  const int64_t before = MeasuringBytes() ? HeldBy(memory) : 0;
  void* moved = __libc_realloc(memory, size);
  // A failed realloc keeps the block; a realloc to 0 bytes frees it.
  if (MeasuringBytes() && (moved != nullptr || size == 0)) test_support::AddHeldBytes(HeldBy(moved) - before);
  return moved;
}

void* memalign(size_t alignment, size_t size) noexcept {
  test_support::CountAllocation();
  return Held(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  test_support::CountAllocation();
  return Held(__libc_memalign(alignment, size));
}

int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  test_support::CountAllocation();
  void* memory = Held(__libc_memalign(alignment, size));
  if (memory == nullptr) return ENOMEM;
  *result = memory;
  return 0;
}

void* valloc(size_t size) noexcept {
  test_support::CountAllocation();
  return Held(__libc_valloc(size));
}

void* pvalloc(size_t size) noexcept {
  test_support::CountAllocation();
  return Held(__libc_pvalloc(size));
}

}  // extern "C"
#endif
