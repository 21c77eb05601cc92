#pragma once
// The device-service family: what serves an intercom device rather than an audio stream (a user's
// authorisation at a panel, the device's intercom settings, a reset, the hand-over to its boot
// loader, and a notice that notifications may be sent). Every member is optional: written only
// when set, read set only when present and readable. Only the envelope fails them.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/json/field_table.h"
#include "links/json_msg/json_msg.h"
#include "links/json_msg/table_msg.h"

namespace Network::Quorvel {

// "Password" and "NewPassword" travel as the peers send them and are masked in every log line.
class JsonMsgUserAuthorization final : public TableMsg<JsonMsgUserAuthorization> {
 public:
  static constexpr const wchar_t* kType = L"user-authorization";
  JsonMsgUserAuthorization() : TableMsg(kType) {}

  std::optional<std::wstring> Login;
  std::optional<std::wstring> Password;
  std::optional<std::wstring> NewPassword;
  std::optional<bool> NeedAuthorize;
  std::optional<bool> NeedChangePassword;
  std::optional<bool> AuthorizationalResult;
  std::optional<std::wstring> Error;
  std::optional<bool> ShowLastLiteral;
  std::optional<bool> HideLiterals;

  static const JSON::FieldTable<JsonMsgUserAuthorization>& Fields();
};

class JsonMsgIntercomDeviceSettings final : public TableMsg<JsonMsgIntercomDeviceSettings> {
 public:
  static constexpr const wchar_t* kType = L"intercom-device-settings";
  JsonMsgIntercomDeviceSettings() : TableMsg(kType) {}

  std::optional<bool> AllowChannelWiseSpeakerGain;       // "allow-channel-wise-speaker-gain"
  std::optional<bool> AllowChannelWiseMicGain;           // "allow-channel-wise-mic-gain"
  std::optional<bool> AllowOffPartner;                   // "allow-off-partner"
  std::optional<uint32_t> FreeChannelInactivityTimeoutSec;  // "free-channel-inactivity-timeout-sec"
  std::optional<bool> EnableAudioLogging;                // "enable-audio-logging"
  std::optional<bool> WriteAudioLogsToRootFolder;        // "write-audio-logs-to-root-folder"
  std::optional<std::wstring> Server1AudioLogPath;       // "server-1-audio-log-path"
  std::optional<std::wstring> Server2AudioLogPath;       // "server-2-audio-log-path"
  std::optional<bool> DisableAutoGainControl;            // "disable-auto-gain-control"

  static const JSON::FieldTable<JsonMsgIntercomDeviceSettings>& Fields();
};

class JsonMsgReset final : public JsonMsg {
 public:
  static constexpr const wchar_t* kType = L"reset";
  JsonMsgReset() : JsonMsg(kType) {}
};

class JsonMsgBootloader final : public TableMsg<JsonMsgBootloader> {
 public:
  static constexpr const wchar_t* kType = L"bootloader";
  JsonMsgBootloader() : TableMsg(kType) {}

  std::optional<bool> DeviceReady;        // a literal, or a number where non-zero is true
  std::optional<std::wstring> FlashAddr;
  std::optional<uint32_t> FlashPort;

  static const JSON::FieldTable<JsonMsgBootloader>& Fields();
};

class JsonMsgRestNotificationsReady final : public JsonMsg {
 public:
  static constexpr const wchar_t* kType = L"rest-notifications-ready";
  JsonMsgRestNotificationsReady() : JsonMsg(kType) {}
};

}  // namespace Network::Quorvel
