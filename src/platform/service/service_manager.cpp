/*
 * Picks the service manager backend from the settings, a non-empty records folder taking
 * precedence over the unit folder, and checks that folder before building the backend, so a folder
 * problem shows up here rather than in a later operation.
 */
#include "platform/service/service_manager.h"

#include "platform/service/service_files.h"
#include "platform/service/service_records.h"
#include "platform/service/systemd_service_manager.h"
#include "platform/win32_error.h"

namespace platform::service {

std::unique_ptr<IServiceManager> OpenServiceManager(const ServiceSettings& settings, bool forWriting,
                                                    uint32_t& error) {
  const bool records = !settings.recordsFolder.empty();
  error = CheckFolder(records ? settings.recordsFolder : settings.unitFolder, forWriting);
  if (error != kErrorSuccess) return nullptr;
  return records ? MakeRecordsServiceManager(settings) : MakeSystemdServiceManager(settings);
}

}  // namespace platform::service
