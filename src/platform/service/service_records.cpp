/*
 * Keeps services as text files in one folder: a ".record" file holds the installed configuration,
 * and a ".status" file holds the last reported state with the process's id and start time. The
 * manager writes and deletes the first kind, but only reads and deletes the second. A status
 * counts as live only while the recorded process still runs, which ReadLiveStatus checks through
 * /proc; stopping and querying both rest on that. Formatting and parsing share one field table, so
 * the two stay in step.
 */
#include "platform/service/service_records.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/service/service_files.h"
#include "platform/win32_error.h"

namespace platform::service {
namespace {

// How long a stop request waits for the service to take it up.
constexpr auto kStopAcknowledgeTime = std::chrono::seconds(1);

// Ties a key in the text to the ServiceStatus member it fills.
struct Field {
  const char* key;
  uint32_t ServiceStatus::*member;
};

// A new status field needs one entry here to be both written and read.
constexpr Field kStatusFields[] = {
    {"State", &ServiceStatus::currentState},
    {"ControlsAccepted", &ServiceStatus::controlsAccepted},
    {"Win32ExitCode", &ServiceStatus::win32ExitCode},
    {"ServiceSpecificExitCode", &ServiceStatus::serviceSpecificExitCode},
    {"CheckPoint", &ServiceStatus::checkPoint},
    {"WaitHint", &ServiceStatus::waitHint},
};

// One record line: the text on one line.
std::string OneLine(const std::string& text) {
  // A line break inside a value would start a new record line: "A\nUser=root" becomes "A
  // User=root" and stays part of the value.
  std::string line = text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

// Puts one blank between names: "a" and "b" give "a b", and an empty list gives an empty text.
std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

class RecordsServiceManager final : public IServiceManager {
 public:
  explicit RecordsServiceManager(ServiceSettings settings) : _settings(std::move(settings)) {}

  // Checks the name, account and dependencies before anything is written, so a refused service
  // leaves no file behind. Whether the service exists is decided by the exclusive file creation,
  // not by an earlier look.
  uint32_t CreateService(const ServiceConfig& config) override {
    if (!IsValidServiceName(config.name)) return kErrorInvalidServiceName;
    std::string user;
    if (!MapServiceAccount(_settings, config.account, user)) return kErrorInvalidServiceAccount;
    for (const std::string& dependency : config.dependencies) {
      if (!IsValidServiceName(dependency)) return kErrorInvalidParameter;
    }
    std::string text = "DisplayName=" + OneLine(config.displayName) + "\n";
    text += "ProgramPath=" + OneLine(config.programPath) + "\n";
    text += "StartType=" + std::to_string(config.startType) + "\n";
    text += "Dependencies=" + JoinNames(config.dependencies) + "\n";
    text += "User=" + user + "\n";
    const uint32_t error = CreateNewFile(RecordPath(config.name), text);
    return error == kErrorFileExists ? kErrorServiceExists : error;
  }

  uint32_t OpenService(const std::string& name) override {
    if (!IsValidServiceName(name)) return kErrorInvalidServiceName;
    return access(RecordPath(name).c_str(), F_OK) == 0 ? kErrorSuccess : kErrorServiceDoesNotExist;
  }

  // Sends SIGTERM to the recorded process, then waits briefly for it to leave the running state.
  // Success means that the request was sent, not that the service has stopped; the returned status
  // tells how far it got.
  uint32_t StopService(const std::string& name, ServiceStatus& status) override {
    const uint32_t error = OpenService(name);
    if (error != kErrorSuccess) return error;
    StatusRecord record;
    if (!ReadLiveStatus(name, record) || record.status.currentState == kStateStopped) {
      return kErrorServiceNotActive;
    }
    // The accepted controls count only in the running state; in another live state, such as
    // starting, the signal is sent regardless.
    if ((record.status.controlsAccepted & kAcceptStop) == 0 && record.status.currentState == kStateRunning) {
      return kErrorServiceCannotAcceptCtrl;
    }
    // A failed kill is reported as a service that is not running.
    if (kill(record.pid, SIGTERM) != 0) return kErrorServiceNotActive;
    const auto deadline = std::chrono::steady_clock::now() + kStopAcknowledgeTime;
    // Polls the status file every 10 ms, so about 100 times at most. The loop also ends when the
    // process is gone or the state is no longer running.
    while (ReadLiveStatus(name, record) && record.status.currentState == kStateRunning &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QueryServiceStatus(name, status);
    return kErrorSuccess;
  }

  uint32_t QueryServiceStatus(const std::string& name, ServiceStatus& status) override {
    const uint32_t error = OpenService(name);
    if (error != kErrorSuccess) return error;
    StatusRecord record;
    const bool live = ReadLiveStatus(name, record);
    // The exit codes of a dead process stay as it last wrote them; only the state and the progress
    // fields are overridden below.
    status = record.status;
    if (!live) {
      // A service whose process is gone is stopped, whatever it wrote last.
      status.currentState = kStateStopped;
      status.checkPoint = 0;
      status.waitHint = 0;
    }
    return kErrorSuccess;
  }

  uint32_t DeleteService(const std::string& name) override {
    const uint32_t error = OpenService(name);
    if (error != kErrorSuccess) return error;
    // The configuration record goes first, since it alone decides whether the service exists.
    const uint32_t removed = RemoveFile(RecordPath(name));
    if (removed != kErrorSuccess) return removed;
    // The result is ignored: a service that never ran has no status file.
    RemoveFile(StatusRecordPath(_settings.recordsFolder, name));
    return kErrorSuccess;
  }

 private:
  std::string RecordPath(const std::string& name) const { return _settings.recordsFolder + "/" + name + ".record"; }

  // True when a status record exists and its process still runs.
  bool ReadLiveStatus(const std::string& name, StatusRecord& record) const {
    std::string text;
    if (ReadTextFile(StatusRecordPath(_settings.recordsFolder, name), text) != kErrorSuccess ||
        !ParseStatusRecord(text, record)) {
      // Parsing may have filled some fields before it failed, so the record is reset to a plain
      // stopped state.
      record = StatusRecord{};
      record.status.currentState = kStateStopped;
      return false;
    }
    // The id alone is not enough, because the system reuses ids: a new process with the same id
    // has another start time. Zero is excluded because ProcessStartTime returns it for a process
    // that does not run.
    return record.pid > 0 && record.startTime != 0 && ProcessStartTime(record.pid) == record.startTime;
  }

  ServiceSettings _settings;
};

}  // namespace

std::unique_ptr<IServiceManager> MakeRecordsServiceManager(const ServiceSettings& settings) {
  return std::make_unique<RecordsServiceManager>(settings);
}

std::string StatusRecordPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name + ".status";
}

// Writes one "key=number" line per table field, then the process id and the start time that
// ReadLiveStatus compares.
std::string FormatStatusRecord(const StatusRecord& record) {
  std::string text;
  for (const Field& field : kStatusFields) {
    text += std::string(field.key) + "=" + std::to_string(record.status.*field.member) + "\n";
  }
  text += "Pid=" + std::to_string(record.pid) + "\n";
  text += "StartTime=" + std::to_string(record.startTime) + "\n";
  return text;
}

// Accepts the lines in any order and skips unknown keys and lines without "=". For a repeated key
// the last value wins. State and Pid are required; other missing fields keep their defaults, and a
// missing start time makes ReadLiveStatus treat the service as not live.
bool ParseStatusRecord(const std::string& text, StatusRecord& record) {
  record = StatusRecord{};
  bool haveState = false;
  bool havePid = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    // Text that does not start with a number gives 0 rather than an error.
    const unsigned long long number = std::strtoull(line.c_str() + equals + 1, nullptr, 10);
    if (key == "Pid") {
      record.pid = static_cast<pid_t>(number);
      havePid = true;
    } else if (key == "StartTime") {
      record.startTime = number;
    }
    for (const Field& field : kStatusFields) {
      if (key == field.key) {
        record.status.*field.member = static_cast<uint32_t>(number);
        haveState = haveState || field.member == &ServiceStatus::currentState;
      }
    }
  }
  return haveState && havePid;
}

// Gives field 22 of /proc/<pid>/stat, the start time in clock ticks since boot, or 0 when the
// process does not run or the text cannot be read. With the id it identifies one process for as
// long as the system is up.
uint64_t ProcessStartTime(pid_t pid) {
  std::string text;
  if (pid <= 0 || ReadTextFile("/proc/" + std::to_string(pid) + "/stat", text) != kErrorSuccess) return 0;
  // The name in parentheses may hold blanks; the fields after it are counted from field 3.
  size_t position = text.rfind(')');
  // The state letter stands two places after the parenthesis, so the text must reach that far.
  if (position == std::string::npos || position + 2 >= text.size()) return 0;
  // A process that has ended but is not yet reaped no longer runs.
  if (text[position + 2] == 'Z' || text[position + 2] == 'X') return 0;
  // Starts at the ")" that closes field 2, and each pass moves to the blank before the next field.
  // The first pass stops before field 3 and the twentieth before field 22, so the number begins
  // one place further on.
  for (int field = 2; field < 22; ++field) {
    position = text.find(' ', position + 1);
    if (position == std::string::npos) return 0;
  }
  return std::strtoull(text.c_str() + position + 1, nullptr, 10);
}

}  // namespace platform::service
