#include "platform/service/event_log.h"

#include <syslog.h>

#include <mutex>

namespace platform::service {
namespace {

// openlog keeps the identity pointer until closelog, and both act on the whole process.
std::mutex g_syslogMutex;

int PriorityOf(uint32_t type) {
  switch (type) {
    case kEventError: return LOG_ERR;
    case kEventWarning: return LOG_WARNING;
    case kEventSuccess: return LOG_NOTICE;
    default: return LOG_INFO;
  }
}

}  // namespace

void ReportEvent(const std::string& source, uint32_t type, const std::string& message) {
  std::lock_guard<std::mutex> lock(g_syslogMutex);
  openlog(source.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
  syslog(PriorityOf(type), "%s", message.c_str());
  closelog();
}

}  // namespace platform::service
