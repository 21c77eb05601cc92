#pragma once
// The process's loaded driver, as the host layer keeps it: set by Drivers, used by the ASIO
// calls. Control thread.

#include <memory>

#include "audiodevs/backends/asio/asio_driver.h"

namespace asio {

// Replaces the loaded driver; the previous one is destroyed (it stops what it still runs).
void SetLoadedDriver(std::unique_ptr<IAsioDriver> driver);

}  // namespace asio
