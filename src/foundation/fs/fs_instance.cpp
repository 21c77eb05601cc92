#include "foundation/fs/fs_instance.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "foundation/fs/fs_override.h"
#include "foundation/fs/posix/impl_fs.h"
#include "foundation/threads/ref_counted_global_mutex.h"

namespace fs {
namespace {

constinit RefCountedGlobalMutex g_guard;
constinit std::atomic<implFS*> g_instance{nullptr};
// A test's layer in place of the instance (fs_override.h).
constinit std::atomic<IFS*> g_override{nullptr};

// The layer's own unit counts the first, pinning user before main runs.
const bool g_pinned = (AddFSUser(), true);

}  // namespace

void AddFSUser() { g_guard.Acquire(true); }

void ReleaseFSUser() {
  if (g_guard.Release()) std::unique_ptr<implFS>(g_instance.exchange(nullptr));
}

IFS& GetFS() {
  if (IFS* layer = g_override.load(std::memory_order_acquire)) return *layer;
  implFS* instance = g_instance.load(std::memory_order_acquire);
  if (instance != nullptr) return *instance;
  std::mutex* mutex = g_guard.GetMutex();
  if (mutex == nullptr) mutex = g_guard.Acquire(true);  // a caller that counted no user
  std::lock_guard<std::mutex> lock(*mutex);
  instance = g_instance.load(std::memory_order_acquire);
  if (instance == nullptr) {
    instance = std::make_unique<implFS>().release();  // lives until the process ends
    g_instance.store(instance, std::memory_order_release);
  }
  return *instance;
}

ScopedFSOverride::ScopedFSOverride(IFS& layer) noexcept
    : _previous(g_override.exchange(&layer, std::memory_order_acq_rel)) {}

ScopedFSOverride::~ScopedFSOverride() { g_override.store(_previous, std::memory_order_release); }

}  // namespace fs
