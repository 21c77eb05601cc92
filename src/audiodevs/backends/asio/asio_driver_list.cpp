/*
 * Gives each installed driver a usable name once, at construction, and keeps at most one of them
 * loaded. Load hands a new simulated driver to SetLoadedDriver, where the host calls find it, and
 * current_ remembers which entry this object loaded.
 */
#include "audiodevs/backends/asio/asio_driver_list.h"

#include "audiodevs/backends/asio/asio_loaded_driver.h"
#include "audiodevs/backends/asio/simulated_asio_driver.h"

namespace asio {

DriverList::DriverList() {
  for (const InstalledAsioDriver& driver : *GetInstalledAsioDrivers()) {
    const SimulatedAsioDriverConfig& config = driver.config;
    std::wstring name;
    if (!config.Description.empty() && config.Description.size() <= kMaxAsioDriverNameChars) {
      name = config.Description;
    } else if (!config.Key.empty() && config.Key.size() <= kMaxAsioDriverNameChars) {
      name = config.Key;
    } else {
      continue;  // no name that fits
    }
    entries_.push_back({std::move(name), driver});
  }
}

int DriverList::Find(const std::wstring& name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

Drivers::~Drivers() { RemoveCurrentDriver(); }

bool Drivers::Load(int index) {
  const InstalledAsioDriver& installed = GetEntry(static_cast<size_t>(index)).driver;
  // The script counts this load and may refuse it, before anything is published or current_
  // changes.
  if (installed.script->Next(AsioCall::Load) != ASE_OK) return false;
  SetLoadedDriver(std::make_unique<SimulatedAsioDriver>(installed.config, installed.script));
  current_ = index;
  return true;
}

bool Drivers::LoadDriver(const std::wstring& name) {
  const int index = Find(name);
  if (index < 0) return false;
  const int previous = current_;
  // The old driver goes first, so a failed load has to build the previous one anew; should that
  // fail too, none is loaded and current_ stays -1.
  RemoveCurrentDriver();
  if (Load(index)) return true;
  if (previous >= 0) Load(previous);
  return false;
}

void Drivers::RemoveCurrentDriver() {
  // An object that loaded nothing leaves the process's driver alone.
  if (current_ < 0) return;
  SetLoadedDriver(nullptr);
  current_ = -1;
}

}  // namespace asio
