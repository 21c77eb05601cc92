/*
 * Holds the worker in one atomic pointer that the start step fills and the stop step empties.
 */
#include "media/impl/preloader_worker.h"

#include <atomic>
#include <new>

#include "foundation/workers/background_worker.h"
#include "media/impl/library_steps.h"

namespace media {
namespace {

constinit std::atomic<os::BackgroundWorker*> g_worker{nullptr};

}  // namespace

namespace impl {

void StartPreloaderWorker() noexcept {
  // A failed allocation stores null, so callers must check for null even while the library runs.
  if (g_worker.load() == nullptr) g_worker.store(new (std::nothrow) os::BackgroundWorker(L"PreloadersStaticBackgroundWorker"));
}

void StopPreloaderWorker() noexcept {
  // Emptied first, so later lookups get null before the worker is deleted.
  os::BackgroundWorker* worker = g_worker.exchange(nullptr);
  if (worker != nullptr && worker->IsStarted()) worker->Stop();
  delete worker;
}

}  // namespace impl

os::BackgroundWorker* GetPreloaderWorker() noexcept { return g_worker.load(); }

}  // namespace media
