// The systemd unit of an installed service: built from the service's description, and
// recognised again as one that this program wrote.
#pragma once

#include <cstdint>
#include <string>

#include "platform/service/service_settings.h"
#include "platform/service/service_types.h"

namespace platform::service {

// The unit file text. It runs the program without arguments as the mapped account, tells the
// program through the marker variable that systemd started it, and waits for its readiness
// notification. 0 on success, else 1215 (name), 1057 (account) or 87
// (program path not absolute or holding control characters, or an invalid dependency).
uint32_t BuildUnitFile(const ServiceConfig& config, const ServiceSettings& settings, std::string& text);

// True when the unit text carries the marker line that BuildUnitFile writes.
bool IsOwnUnitFile(const std::string& text);

// The unit file's name: the service name and ".service".
std::string UnitFileName(const std::string& serviceName);

}  // namespace platform::service
