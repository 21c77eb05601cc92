/*
 * Supplies the key tables of three device-service messages: user authorisation, intercom settings
 * and the boot loader hand-over. Each table pairs a JSON key with a member, and the same pair
 * serves writing and reading, so a key changed here changes both directions at once. The reset and
 * notifications-ready messages have no members and so no table.
 */
#include "protocol/messages/device_service/device_service_msgs.h"

namespace Network::Quorvel {

const JSON::FieldTable<JsonMsgUserAuthorization>& JsonMsgUserAuthorization::Fields() {
  using M = JsonMsgUserAuthorization;
  // Built on the first call and shared by every later one; C++ makes that first construction
  // thread-safe, and the returned reference stays valid because the table is static.
  static const JSON::FieldTable<M> table{
      JSON::Field(L"Login", &M::Login),
      JSON::Field(L"Password", &M::Password),
      JSON::Field(L"NewPassword", &M::NewPassword),
      JSON::Field(L"NeedAuthorize", &M::NeedAuthorize),
      JSON::Field(L"NeedChangePassword", &M::NeedChangePassword),
      JSON::Field(L"AuthorizationalResult", &M::AuthorizationalResult),
      JSON::Field(L"Error", &M::Error),
      JSON::Field(L"ShowLastLiteral", &M::ShowLastLiteral),
      JSON::Field(L"HideLiterals", &M::HideLiterals),
  };
  return table;
}

const JSON::FieldTable<JsonMsgIntercomDeviceSettings>& JsonMsgIntercomDeviceSettings::Fields() {
  using M = JsonMsgIntercomDeviceSettings;
  // With FreeChannelInactivityTimeoutSec set to 30 and all else unset, the table writes just
  // "free-channel-inactivity-timeout-sec": 30.
  static const JSON::FieldTable<M> table{
      JSON::Field(L"allow-channel-wise-speaker-gain", &M::AllowChannelWiseSpeakerGain),
      JSON::Field(L"allow-channel-wise-mic-gain", &M::AllowChannelWiseMicGain),
      JSON::Field(L"allow-off-partner", &M::AllowOffPartner),
      JSON::Field(L"free-channel-inactivity-timeout-sec", &M::FreeChannelInactivityTimeoutSec),
      JSON::Field(L"enable-audio-logging", &M::EnableAudioLogging),
      JSON::Field(L"write-audio-logs-to-root-folder", &M::WriteAudioLogsToRootFolder),
      JSON::Field(L"server-1-audio-log-path", &M::Server1AudioLogPath),
      JSON::Field(L"server-2-audio-log-path", &M::Server2AudioLogPath),
      JSON::Field(L"disable-auto-gain-control", &M::DisableAutoGainControl),
  };
  return table;
}

const JSON::FieldTable<JsonMsgBootloader>& JsonMsgBootloader::Fields() {
  using M = JsonMsgBootloader;
  // The three members are independent: an object with just "FlashAddr" sets that one and does not
  // fail for want of "FlashPort".
  static const JSON::FieldTable<M> table{
      JSON::Field(L"DeviceReady", &M::DeviceReady),
      JSON::Field(L"FlashAddr", &M::FlashAddr),
      JSON::Field(L"FlashPort", &M::FlashPort),
  };
  return table;
}

}  // namespace Network::Quorvel
