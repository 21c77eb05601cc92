/*
 * Picks the backend that serves the wave calls: one put in place by a scope wins, else a
 * process-wide one is built on first demand. Each scope remembers the pointer it replaced, so
 * nested scopes must end in reverse order of their creation.
 */
#include "audiodevs/backends/wave/wave_backend.h"

#include <atomic>
#include <memory>

#include "foundation/environment/module_names.h"
#include "foundation/text/paths.h"
#include "audiodevs/backends/wave/wave_settings.h"

namespace wave {
namespace {

std::atomic<IWaveBackend*> g_installed{nullptr};

// The process's own backend, made once from the settings file and kept to the end.
IWaveBackend& ProcessBackend() {
  // Concurrent first callers wait for one construction. A failed load is ignored and leaves the
  // default settings.
  static const std::unique_ptr<IWaveBackend> backend = [] {
    WaveSettings settings;
    LoadWaveSettings(JoinPath(GetProgramFolder(), kWaveSettingsFileName), settings);
    return MakeWaveBackend(settings);
  }();
  return *backend;
}

}  // namespace

IWaveBackend& CurrentWaveBackend() {
  IWaveBackend* installed = g_installed.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : ProcessBackend();
}

ScopedWaveBackend::ScopedWaveBackend(IWaveBackend& backend) noexcept
    : previous_(g_installed.exchange(&backend, std::memory_order_acq_rel)) {}

ScopedWaveBackend::~ScopedWaveBackend() { g_installed.store(previous_, std::memory_order_release); }

}  // namespace wave
