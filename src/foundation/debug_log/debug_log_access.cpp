#include "foundation/debug_log/debug_log_access.h"

#include <atomic>
#include <mutex>

namespace {

using Provider = std::function<std::shared_ptr<IDebugLog>()>;

// Readers reach the provider with two atomic counts and an atomic load: audio threads log through
// here, and must neither wait for a thread that replaces the provider nor copy it (a copy of a
// function that holds a pointer allocates). A replaced provider is destroyed once no reader is
// still calling it.
std::atomic<const Provider*> g_provider{nullptr};
std::atomic<uint32_t> g_readers{0};
// Set while a replacement waits for the readers of the provider it replaced: each reader that
// leaves then wakes it.
std::atomic<bool> g_replacing{false};

// Serialises the replacements; readers never take it.
std::mutex& ReplaceMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::shared_ptr<IDebugLog> GetEnvironmentDebugLog() {
  // Sequentially consistent with the replacement's exchange and count: either this reader is
  // counted before the replacement looks, or it loads the new provider.
  g_readers.fetch_add(1, std::memory_order_seq_cst);
  const Provider* provider = g_provider.load(std::memory_order_seq_cst);
  std::shared_ptr<IDebugLog> log = provider != nullptr ? (*provider)() : nullptr;
  g_readers.fetch_sub(1, std::memory_order_seq_cst);
  if (g_replacing.load(std::memory_order_seq_cst)) g_readers.notify_all();
  return log;
}

void SetEnvironmentDebugLogProvider(std::function<std::shared_ptr<IDebugLog>()> provider) {
  std::unique_ptr<const Provider> next(provider ? new Provider(std::move(provider)) : nullptr);
  std::lock_guard<std::mutex> lock(ReplaceMutex());
  std::unique_ptr<const Provider> previous(g_provider.exchange(next.release(), std::memory_order_seq_cst));
  if (!previous) return;
  // A reader holds the old provider only for one call of it; replacements are rare (start,
  // end, tests), so the replacing thread sleeps until every such call has returned.
  g_replacing.store(true, std::memory_order_seq_cst);
  for (uint32_t readers = g_readers.load(std::memory_order_seq_cst); readers != 0;
       readers = g_readers.load(std::memory_order_seq_cst)) {
    g_readers.wait(readers, std::memory_order_seq_cst);
  }
  g_replacing.store(false, std::memory_order_seq_cst);
}
