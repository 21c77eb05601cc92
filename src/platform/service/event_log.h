// The system event log: entries go to syslog(3) under the service's name as identity, in the
// daemon facility. Any thread; failures are silent, as the event log never fails its caller.
#pragma once

#include <cstdint>
#include <string>

namespace platform::service {

enum EventLogType : uint32_t {
  kEventSuccess = 0,
  kEventError = 1,
  kEventWarning = 2,
  kEventInformation = 4,
};

// One entry with the source's name as identity and the message as text (UTF-8).
void ReportEvent(const std::string& source, uint32_t type, const std::string& message);

}  // namespace platform::service
