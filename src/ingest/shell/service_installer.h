// Installing and removing the service with the service manager that the settings choose. Each
// message goes to the console and into the debug log at level 0. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/service/service_settings.h"

class IDebugLog;

// Installs the program (its own full path, run without arguments) as the service. The account
// maps to a system user, which needs no password: the password is dropped, never stored or
// logged.
bool InstallService(const platform::service::ServiceSettings& settings, const std::wstring& serviceName,
                    const std::wstring& displayName, uint32_t startType, const std::wstring& dependencies,
                    const std::wstring& account, const std::wstring& password,
                    const std::shared_ptr<IDebugLog>& log);

// Stops the service when it runs (a dot a second while it stops), then removes it.
bool UninstallService(const platform::service::ServiceSettings& settings, const std::wstring& serviceName,
                      const std::shared_ptr<IDebugLog>& log);
