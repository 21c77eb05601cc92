#pragma once
// How foundation code reaches the process debug log before (and without) the process
// environment: the environment registers a provider here; tests install their own log.
// Thread-safe.

#include <functional>
#include <memory>

class IDebugLog;

// The process debug log, or null while no provider is set or the provider has none.
std::shared_ptr<IDebugLog> GetEnvironmentDebugLog();

// Sets the function that yields the process debug log; null removes it.
void SetEnvironmentDebugLogProvider(std::function<std::shared_ptr<IDebugLog>()> provider);
