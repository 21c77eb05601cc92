#pragma once
// The host layer's view of the installed drivers and the one loaded driver. DriverList is the
// list read when it is made: a driver is named by its description, or by its key when it has
// no description that fits 127 characters; a driver with neither is left out. Drivers adds the
// loading: one driver is loaded in the process at a time, and the ASIO calls (asio_host.h)
// reach it. One control thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audiodevs/backends/asio/asio_driver_config.h"

namespace asio {

class DriverList {
 public:
  // The drivers installed now.
  DriverList();
  virtual ~DriverList() = default;

  size_t GetCount() const noexcept { return entries_.size(); }
  const std::wstring& GetName(size_t index) const { return entries_[index].name; }
  // The index of the driver with exactly that name; -1 when there is none.
  int Find(const std::wstring& name) const;

 protected:
  struct Entry {
    std::wstring name;
    InstalledAsioDriver driver;
  };
  const Entry& GetEntry(size_t index) const { return entries_[index]; }

 private:
  std::vector<Entry> entries_;
};

class Drivers : public DriverList {
 public:
  Drivers() = default;
  // Releases the driver this object loaded.
  ~Drivers() override;

  // When an installed driver has the name: releases the loaded driver and loads that one; when
  // that fails, loads the previous one again and answers false. False when no driver has the
  // name.
  bool LoadDriver(const std::wstring& name);
  // Releases the loaded driver.
  void RemoveCurrentDriver();
  // The index of the loaded driver; -1 when none.
  int GetCurrentIndex() const noexcept { return current_; }

 private:
  bool Load(int index);

  int current_ = -1;
};

}  // namespace asio
