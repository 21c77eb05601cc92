#include "foundation/debug_log/debug_log_access.h"

#include <mutex>

namespace {

std::mutex& DebugLogProviderMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<std::shared_ptr<IDebugLog>()>& DebugLogProvider() {
  static std::function<std::shared_ptr<IDebugLog>()> provider;
  return provider;
}

}  // namespace

std::shared_ptr<IDebugLog> GetEnvironmentDebugLog() {
  std::function<std::shared_ptr<IDebugLog>()> provider;
  {
    std::lock_guard<std::mutex> lock(DebugLogProviderMutex());
    provider = DebugLogProvider();
  }
  // Called outside the lock: the provider may take locks of its own.
  return provider ? provider() : nullptr;
}

void SetEnvironmentDebugLogProvider(std::function<std::shared_ptr<IDebugLog>()> provider) {
  std::lock_guard<std::mutex> lock(DebugLogProviderMutex());
  DebugLogProvider() = std::move(provider);
}
