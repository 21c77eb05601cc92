/*
 * Keeps one process-wide atomic flag; relaxed access is enough because it orders no other data.
 */
#include "foundation/threads/lock_logging.h"

#include <atomic>

namespace {

std::atomic<bool> g_lockLogging{true};

}  // namespace

bool IsLockLoggingEnabled() noexcept { return g_lockLogging.load(std::memory_order_relaxed); }

void SetLockLoggingEnabled(bool on) noexcept { g_lockLogging.store(on, std::memory_order_relaxed); }
