#pragma once
// How components reach the process's usage counters without making the process environment: the
// environment registers a provider here while it lives; tests install their own manager.
// Thread-safe.

#include <functional>
#include <memory>

namespace cmn {
class IUsageCounterManager;
}

// The process usage-counter manager, or null while no provider is set or it has none.
std::shared_ptr<cmn::IUsageCounterManager> GetEnvironmentUsageCounters();

// Sets the function that yields the process usage-counter manager; null removes it.
void SetEnvironmentUsageCountersProvider(std::function<std::shared_ptr<cmn::IUsageCounterManager>()> provider);
