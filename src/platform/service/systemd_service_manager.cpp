/*
 * Manages services as systemd unit files, changing files directly and running systemctl for
 * everything that systemd itself must do. No state is kept apart from the settings: each operation
 * finds its service again by name through the unit folder. OpenService is the gate that stop,
 * query and delete pass first, so that they act just on units carrying this program's marker.
 * Results are Win32 error codes, with kErrorSuccess for success.
 */
#include "platform/service/systemd_service_manager.h"

#include "platform/service/program_runner.h"
#include "platform/service/service_files.h"
#include "platform/service/unit_file.h"
#include "platform/win32_error.h"

namespace platform::service {
namespace {

class SystemdServiceManager final : public IServiceManager {
 public:
  explicit SystemdServiceManager(ServiceSettings settings) : _settings(std::move(settings)) {}

  // Writes the unit, has systemd load it, and enables it at boot for the automatic start type
  // alone. The steps depend on each other: enabling comes after the reload, and a failure in
  // either undoes the file.
  uint32_t CreateService(const ServiceConfig& config) override {
    std::string text;
    uint32_t error = BuildUnitFile(config, _settings, text);
    if (error != kErrorSuccess) return error;
    const std::string path = UnitPath(config.name);
    // Creating the file fails when it exists, so an installed unit of the same name is never
    // overwritten; that case becomes the service error callers expect.
    error = CreateNewFile(path, text);
    if (error != kErrorSuccess) return error == kErrorFileExists ? kErrorServiceExists : error;
    error = Systemctl({"daemon-reload"});
    if (error == kErrorSuccess && config.startType == kStartAuto) {
      error = Systemctl({"enable", "--quiet", UnitFileName(config.name)});
    }
    if (error != kErrorSuccess) {
      // systemd would not take the unit: leave nothing behind.
      RemoveFile(path);
      // Lets systemd forget the removed unit. The result is dropped so that the caller gets the
      // error that caused the rollback.
      Systemctl({"daemon-reload"});
    }
    return error;
  }

  // Opens no handle; it only checks that the service exists and is ours. The name is validated
  // before it becomes part of a path.
  uint32_t OpenService(const std::string& name) override {
    if (!IsValidServiceName(name)) return kErrorInvalidServiceName;
    std::string text;
    const uint32_t error = ReadTextFile(UnitPath(name), text);
    if (error == kErrorFileNotFound || error == kErrorPathNotFound) return kErrorServiceDoesNotExist;
    if (error != kErrorSuccess) return error;
    // Units that this program did not write are not its services.
    return IsOwnUnitFile(text) ? kErrorSuccess : kErrorServiceDoesNotExist;
  }

  // Asks for the stop without waiting for it: with --no-block systemctl returns once the job is
  // queued. The status handed back may therefore still say running or stop pending, and the caller
  // has to query again to see the end.
  uint32_t StopService(const std::string& name, ServiceStatus& status) override {
    uint32_t error = QueryServiceStatus(name, status);
    if (error != kErrorSuccess) return error;
    if (status.currentState == kStateStopped) return kErrorServiceNotActive;
    error = Systemctl({"stop", "--no-block", UnitFileName(name)});
    if (error != kErrorSuccess) return kErrorServiceCannotAcceptCtrl;
    return QueryServiceStatus(name, status);
  }

  uint32_t QueryServiceStatus(const std::string& name, ServiceStatus& status) override {
    const uint32_t error = OpenService(name);
    if (error != kErrorSuccess) return error;
    status = ServiceStatus{};
    status.currentState = kStateStopped;
    // Without systemctl there is no way to ask, so an installed service counts as stopped.
    if (_settings.systemctl.empty()) return kErrorSuccess;
    std::string output;
    // is-active exits non-zero for every state but active; its output is what counts.
    if (RunProgram({_settings.systemctl, "is-active", UnitFileName(name)}, &output) < 0) {
      return GetLastError();
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    // The trailing newline had to go first, since the mapping compares whole words: "active\n"
    // would otherwise count as stopped.
    status.currentState = ServiceStateFromActiveState(output);
    if (status.currentState == kStateRunning) status.controlsAccepted = kAcceptStop;
    return kErrorSuccess;
  }

  uint32_t DeleteService(const std::string& name) override {
    uint32_t error = OpenService(name);
    if (error != kErrorSuccess) return error;
    // Disabling comes while the unit file still exists, because systemctl reads its [Install]
    // section to find the links to remove. The result is ignored, so a failure here does not keep
    // the service installed.
    Systemctl({"disable", "--quiet", UnitFileName(name)});
    error = RemoveFile(UnitPath(name));
    if (error != kErrorSuccess) return error;
    // The file is already gone, so a failed reload does not turn the deletion into an error.
    Systemctl({"daemon-reload"});
    return kErrorSuccess;
  }

 private:
  std::string UnitPath(const std::string& name) const { return _settings.unitFolder + "/" + UnitFileName(name); }

  // Runs systemctl with the arguments: 0 when it succeeded or no systemctl is configured.
  uint32_t Systemctl(std::vector<std::string> args) const {
    if (_settings.systemctl.empty()) return kErrorSuccess;
    args.insert(args.begin(), _settings.systemctl);
    const int status = RunProgram(args, nullptr);
    // A negative status means that the program gave no exit code, and the last error tells why; a
    // non-zero exit code becomes one general error.
    if (status < 0) return GetLastError();
    return status == 0 ? kErrorSuccess : kErrorProcessAborted;
  }

  ServiceSettings _settings;
};

}  // namespace

std::unique_ptr<IServiceManager> MakeSystemdServiceManager(const ServiceSettings& settings) {
  return std::make_unique<SystemdServiceManager>(settings);
}

uint32_t ServiceStateFromActiveState(const std::string& activeState) {
  if (activeState == "active" || activeState == "reloading") return kStateRunning;
  if (activeState == "activating") return kStateStartPending;
  if (activeState == "deactivating") return kStateStopPending;
  // "inactive", "failed", an empty output and unknown words all count as stopped.
  return kStateStopped;
}

}  // namespace platform::service
