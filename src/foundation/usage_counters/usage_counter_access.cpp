#include "foundation/usage_counters/usage_counter_access.h"

#include <mutex>

namespace {

std::mutex& ProviderMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<std::shared_ptr<cmn::IUsageCounterManager>()>& Provider() {
  static std::function<std::shared_ptr<cmn::IUsageCounterManager>()> provider;
  return provider;
}

}  // namespace

std::shared_ptr<cmn::IUsageCounterManager> GetEnvironmentUsageCounters() {
  std::function<std::shared_ptr<cmn::IUsageCounterManager>()> provider;
  {
    std::lock_guard<std::mutex> lock(ProviderMutex());
    provider = Provider();
  }
  return provider ? provider() : nullptr;
}

void SetEnvironmentUsageCountersProvider(std::function<std::shared_ptr<cmn::IUsageCounterManager>()> provider) {
  std::lock_guard<std::mutex> lock(ProviderMutex());
  Provider() = std::move(provider);
}
