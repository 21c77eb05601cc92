/*
 * Settles each switch by asking the log about two ids, so one wildcard id can turn on a whole
 * role.
 */
#include "rtpgraph/common/rtp_log_switches.h"

#include "foundation/debug_log/debug_log_interface.h"

namespace Network {

RtpLogSwitches RtpLogSwitches::Read(const std::shared_ptr<IDebugLog>& log, const std::wstring& name,
                                    std::wstring_view role) {
  RtpLogSwitches switches;
  if (!log) return switches;
  const std::wstring wildcard = L"*." + std::wstring(role);
  const auto on = [&](const wchar_t* suffix) {
    // With name "mic" and role "Sender", ".Log" asks for "mic.Log" and, only if that is off, for
    // "*.Sender.Log".
    return log->IsLogEnabled(name + suffix) || log->IsLogEnabled(wildcard + suffix);
  };
  switches.Log = on(L".Log");
  switches.State = on(L".State");
  switches.Trace = on(L".Trace");
  return switches;
}

}  // namespace Network
