// Where and how services are installed on this machine: the service manager backend, its
// folders and programs, and the system user that stands for the Windows service accounts.
#pragma once

#include <string>

namespace platform::service {

// The environment variable that the service manager sets for the processes it starts, so that
// the program knows it runs as a service: "systemd" for a systemd unit, "records:<folder>" for
// a service of the folder-of-records backend.
inline constexpr const char* kServiceManagerMarker = "TREVANNA_SERVICE_MANAGER";

struct ServiceSettings {
  // Folder of the systemd unit files.
  std::string unitFolder = "/etc/systemd/system";
  // The unprivileged system user that the Windows local and network service accounts map to.
  std::string localServiceUser = "nobody";
  // The systemctl program (looked up in PATH when it holds no '/'); empty: units are written
  // and deleted without telling systemd (for unit folders that systemd does not read).
  std::string systemctl = "systemctl";
  // Not empty: services are records in this folder instead of systemd units (used by tests,
  // needs no privileges).
  std::string recordsFolder;

  // The defaults, changed by the environment variables TREVANNA_SERVICE_UNIT_FOLDER,
  // TREVANNA_SERVICE_USER, TREVANNA_SYSTEMCTL (set but empty: no systemctl) and
  // TREVANNA_SERVICE_RECORDS.
  static ServiceSettings FromEnvironment();
};

// A service name that is safe as a unit or record file name: 1 to 200 characters of letters,
// digits, '_', '-', '.' and ':', not beginning with '.' or '-'.
bool IsValidServiceName(const std::string& name);

// The system user a service account runs as: "" (root) for an empty account and LocalSystem;
// the local-service user for "NT AUTHORITY\LocalService" and "NT AUTHORITY\NetworkService"
// (case ignored); otherwise the part after the last '\'. False when that is not a valid user
// name (letters, digits, '_', '-', '.', at most 32 characters, not beginning with '-').
bool MapServiceAccount(const ServiceSettings& settings, const std::string& account, std::string& user);

}  // namespace platform::service
