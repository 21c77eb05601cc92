/*
 * Keeps one process-wide provider function behind a mutex; a lookup copies it under the lock and
 * calls the copy afterwards.
 */
#include "foundation/usage_counters/usage_counter_access.h"

#include <mutex>

namespace {

std::mutex& UsageCountersProviderMutex() {
  // Built on first use, so calls during static initialization already find it ready.
  static std::mutex mutex;
  return mutex;
}

std::function<std::shared_ptr<cmn::IUsageCounterManager>()>& UsageCountersProvider() {
  static std::function<std::shared_ptr<cmn::IUsageCounterManager>()> provider;
  return provider;
}

}  // namespace

std::shared_ptr<cmn::IUsageCounterManager> GetEnvironmentUsageCounters() {
  std::function<std::shared_ptr<cmn::IUsageCounterManager>()> provider;
  {
    std::lock_guard<std::mutex> lock(UsageCountersProviderMutex());
    provider = UsageCountersProvider();
  }
  // Runs without the lock, so a provider may call back into these functions without deadlock.
  return provider ? provider() : nullptr;
}

void SetEnvironmentUsageCountersProvider(std::function<std::shared_ptr<cmn::IUsageCounterManager>()> provider) {
  std::lock_guard<std::mutex> lock(UsageCountersProviderMutex());
  UsageCountersProvider() = std::move(provider);
}
