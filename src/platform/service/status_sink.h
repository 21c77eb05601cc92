// Where a running service's status reports go: systemd's notification socket, or the status
// record of the folder-of-records manager. Chosen by the marker variable's value. Called under
// the dispatcher's lock, so one report at a time.
#pragma once

#include <memory>
#include <string>

#include "platform/service/service_types.h"

namespace platform::service {

class IStatusSink {
 public:
  virtual ~IStatusSink() = default;
  // Failures are not reported: the service runs on whether or not anyone listens.
  virtual void Report(const ServiceStatus& status) = 0;
};

// The sink for a marker value: "systemd" or "records:<folder>"; null for anything else.
std::unique_ptr<IStatusSink> MakeStatusSink(const std::string& marker, const std::string& serviceName);

// The notification text that stands for a status ("READY=1" for running, "STOPPING=1" for
// stop pending, with a STATUS= line).
std::string NotifyMessageOf(const ServiceStatus& status);

}  // namespace platform::service
