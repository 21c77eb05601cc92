// The systemd service manager: a service is a unit file in the configured unit folder, and
// systemctl (run with an argument vector) reloads, enables, stops and queries it.
#pragma once

#include <memory>

#include "platform/service/service_manager.h"

namespace platform::service {

std::unique_ptr<IServiceManager> MakeSystemdServiceManager(const ServiceSettings& settings);

// The state systemctl's is-active prints, as a service state.
uint32_t ServiceStateFromActiveState(const std::string& activeState);

}  // namespace platform::service
