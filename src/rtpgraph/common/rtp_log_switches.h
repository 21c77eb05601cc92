#pragma once
// The verbose-logging switches of an RTP component, read once when it is built: a switch is on
// when the debug log reports as on either the component's own stream id (its name followed by
// ".Log", ".State" or ".Trace") or the wildcard of its role ("*.Sender.Log", "*.RtpIo.State").

#include <memory>
#include <string>
#include <string_view>

class IDebugLog;

namespace Network {

struct RtpLogSwitches {
  bool Log = false;
  bool State = false;
  bool Trace = false;

  // All off without a log. `role` is the middle of the wildcard ids: "Sender", "RtpIo".
  static RtpLogSwitches Read(const std::shared_ptr<IDebugLog>& log, const std::wstring& name, std::wstring_view role);
};

}  // namespace Network
