// The service manager as installation and removal use it: create, find, stop, query and delete
// an installed service. Two backends: systemd units and a folder of records (for tests). Every
// operation returns 0 or a system error code (win32_error.h): 1073 the service exists, 1060 it
// does not exist, 1062 it is not running, 1215 the name is not a valid service name. One
// thread at a time per object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/service/service_settings.h"
#include "platform/service/service_types.h"

namespace platform::service {

class IServiceManager {
 public:
  virtual ~IServiceManager() = default;

  // Installs the service.
  virtual uint32_t CreateService(const ServiceConfig& config) = 0;
  // 0 when a service of that name was installed by this program.
  virtual uint32_t OpenService(const std::string& name) = 0;
  // Asks a running service to stop and gives its status right after the request; 1062 when it
  // does not run.
  virtual uint32_t StopService(const std::string& name, ServiceStatus& status) = 0;
  virtual uint32_t QueryServiceStatus(const std::string& name, ServiceStatus& status) = 0;
  virtual uint32_t DeleteService(const std::string& name) = 0;
};

// Connects to the service manager that the settings choose. forWriting: the caller means to
// create or delete services, so the backend's folder must be writable. Null with `error` set
// when the folder is missing (3) or not usable (5).
std::unique_ptr<IServiceManager> OpenServiceManager(const ServiceSettings& settings, bool forWriting,
                                                    uint32_t& error);

}  // namespace platform::service
