/*
 * Delivers a service's status either as a datagram to systemd's notification socket or as a record
 * file that is replaced on each report. MakeStatusSink picks the sink from the marker value, and
 * the caller then passes each status to Report. NotifyMessageOf supplies the text for the systemd
 * route; the other route formats the whole status together with the process's identity.
 */
#include "platform/service/status_sink.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/service/service_files.h"
#include "platform/service/service_records.h"
#include "platform/service/service_settings.h"

namespace platform::service {
namespace {

// systemd's sd_notify protocol: one datagram per report to the socket in $NOTIFY_SOCKET
// (a path, or an abstract name written with a leading '@').
class NotifySink final : public IStatusSink {
 public:
  // Looks up the socket and opens a descriptor anew for each report, so nothing is held between
  // reports. Each failure simply ends the report.
  void Report(const ServiceStatus& status) override {
    const char* socketName = std::getenv("NOTIFY_SOCKET");
    if (socketName == nullptr || (socketName[0] != '/' && socketName[0] != '@')) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(socketName);
    // A name that fills sun_path is refused too, which leaves room for the terminating zero of a
    // path.
    if (length >= sizeof(address.sun_path)) return;
    std::memcpy(address.sun_path, socketName, length);
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const std::string message = NotifyMessageOf(status);
    // The address length counts just the bytes of the name: in an abstract name trailing zeros are
    // significant, so passing the full structure size would address a different socket.
    sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
    close(fd);
  }
};

class RecordSink final : public IStatusSink {
 public:
  // Process id and start time are read once, as they stay the same for the life of the process.
  // Together they tell this process from a later one that was given the same id.
  RecordSink(std::string folder, const std::string& name) : _path(StatusRecordPath(folder, name)) {
    _record.pid = getpid();
    _record.startTime = ProcessStartTime(_record.pid);
  }

  void Report(const ServiceStatus& status) override {
    _record.status = status;
    ReplaceFile(_path, FormatStatusRecord(_record));
  }

 private:
  std::string _path;
  StatusRecord _record;
};

}  // namespace

std::unique_ptr<IStatusSink> MakeStatusSink(const std::string& marker, const std::string& serviceName) {
  static const std::string kRecords = "records:";
  if (marker == "systemd") return std::make_unique<NotifySink>();
  // The marker must be longer than the prefix: "records:" alone has no folder and gives null,
  // while "records:/tmp/r" gives the folder "/tmp/r".
  if (marker.size() > kRecords.size() && marker.compare(0, kRecords.size(), kRecords) == 0 &&
      IsValidServiceName(serviceName)) {
    return std::make_unique<RecordSink>(marker.substr(kRecords.size()), serviceName);
  }
  return nullptr;
}

std::string NotifyMessageOf(const ServiceStatus& status) {
  switch (status.currentState) {
    case kStateRunning: return "READY=1\nSTATUS=Running";
    case kStateStopPending: return "STOPPING=1\nSTATUS=Stopping";
    case kStateStartPending: return "STATUS=Starting";
    case kStatePausePending: return "STATUS=Pausing";
    case kStatePaused: return "STATUS=Paused";
    case kStateContinuePending: return "STATUS=Resuming";
    // Stopped and unknown states end here. Exit code 1066 with specific code 3 gives
    // "STATUS=Stopped with error 1066 (3)".
    default:
      if (status.win32ExitCode != 0) {
        return "STATUS=Stopped with error " + std::to_string(status.win32ExitCode) + " (" +
               std::to_string(status.serviceSpecificExitCode) + ")";
      }
      return "STATUS=Stopped";
  }
}

}  // namespace platform::service
