// The folder-of-records service manager: each installed service is a record file
// "<name>.record" in one folder, and a running service keeps its status in "<name>.status"
// there, with its process id and start time so that the manager can stop it with SIGTERM. It
// needs no privileges; the tests use it in place of systemd.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/service/service_manager.h"

namespace platform::service {

std::unique_ptr<IServiceManager> MakeRecordsServiceManager(const ServiceSettings& settings);

// A status as the running service writes it.
struct StatusRecord {
  ServiceStatus status;
  pid_t pid = 0;
  uint64_t startTime = 0;  // the process's start time in clock ticks since boot
};

std::string StatusRecordPath(const std::string& folder, const std::string& name);
std::string FormatStatusRecord(const StatusRecord& record);
// False when the text lacks the state or the process id.
bool ParseStatusRecord(const std::string& text, StatusRecord& record);
// The start time of a running process (0 when it does not exist or has ended).
uint64_t ProcessStartTime(pid_t pid);

}  // namespace platform::service
