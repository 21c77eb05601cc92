/*
 * Runs the library's steps forwards on the first use and backwards on the last. The guard counts
 * uses and is handed StartUp or TearDown to call. The flag and the two counters are atomics, so
 * they can be read without a use.
 */
#include "media/impl/library_init_term.h"

#include <atomic>

#include "foundation/workers/shared_init_guard.h"
#include "media/impl/library_steps.h"

namespace media::impl {
namespace {

struct LibraryStep {
  void (*start)() noexcept;
  void (*stop)() noexcept;
};

#define MEDIA_LIBRARY_STEP_ROW(step) LibraryStep{&Start##step, &Stop##step},
constexpr LibraryStep kSteps[] = {MEDIA_LIBRARY_STEPS(MEDIA_LIBRARY_STEP_ROW)};
#undef MEDIA_LIBRARY_STEP_ROW

// Zero-initialised, so uses taken from static initialisers of other units work in any order.
constinit SharedInitGuard g_guard;
constinit std::atomic<bool> g_started{false};
constinit std::atomic<uint64_t> g_startUps{0};
constinit std::atomic<uint64_t> g_tearDowns{0};

void StartUp() {
  for (const LibraryStep& step : kSteps) step.start();
  g_startUps.fetch_add(1);
  // Set after the last step, so a true flag means that every start function has returned.
  g_started.store(true);
}

void TearDown() {
  // Cleared before the first stop, so the flag is already false while objects go away.
  // PreloaderWorker stops first, MediaTypeNames last.
  g_started.store(false);
  for (auto step = std::rbegin(kSteps); step != std::rend(kSteps); ++step) step->stop();
  g_tearDowns.fetch_add(1);
}

}  // namespace

void AcquireLibrary() { g_guard.Acquire(&StartUp); }
void ReleaseLibrary() { g_guard.Release(&TearDown); }

bool IsLibraryStarted() noexcept { return g_started.load(); }
int32_t GetLibraryUserCount() noexcept { return g_guard.GetUserCount(); }
uint64_t GetLibraryStartUpCount() noexcept { return g_startUps.load(); }
uint64_t GetLibraryTearDownCount() noexcept { return g_tearDowns.load(); }

}  // namespace media::impl
