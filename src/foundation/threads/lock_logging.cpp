#include "foundation/threads/lock_logging.h"

#include <atomic>

namespace {

const std::atomic<bool> g_lockLogging{true};

}  // namespace

bool IsLockLoggingEnabled() noexcept { return g_lockLogging.load(std::memory_order_relaxed); }
