#pragma once
// The product's device-specific part of the "login", "setup" and "connect" messages: optional
// settings and facts of a panel or other peer (SIP accounts per index, screensaver, headset and
// device gains, GPI/GPO, boards, RTP delays, push registration, slot layout), written into and
// read from the same JSON object as the message's core keys. Every member is optional: an unset
// one writes no key; an absent or unreadable key leaves it unset.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/errors/err_info.h"
#include "foundation/json/field_table.h"
#include "foundation/json/json_value.h"
#include "protocol/product_enums/device_board_enums.h"
#include "protocol/product_records/dect_records.h"
#include "protocol/product_records/km504_mic_board_specific.h"
#include "protocol/product_records/sip_transport_info.h"

namespace Network::Quorvel {

class DeviceSpecificSetupData {
 public:
  // The highest "max-chans" a reader accepts; a larger or negative one refuses the message.
  static constexpr int32_t kMaxIndexes = 1024;

  virtual ~DeviceSpecificSetupData() = default;

  // Adds the keys of the set members to `target` (an object already). Never fails.
  virtual ErrInfo Serialize(JSON::Value& target) const;
  // Reads the keys. Fails with "Cannot deserialize board-type-specific" or "Cannot deserialize
  // map_key of board-type-specific" for a malformed "board-type-specific", with a clear text for
  // a "board-revision" that is no unsigned 32-bit number or a "max-chans" out of range; what
  // was read before stays.
  virtual ErrInfo Deserialize(const JSON::Value& source);

  std::optional<QuorvelCommon::EDectRegistrationMode> RegistrationMode;  // "registration-mode"
  std::optional<bool> UseScreensaver;
  std::optional<uint32_t> ScreensaverOnTimeS;
  std::optional<std::wstring> ScreensaverText;
  std::optional<uint32_t> GpiAmount;
  std::optional<uint32_t> GpoAmount;
  std::optional<uint32_t> CustomSlotsLayoutColumns;
  std::optional<uint32_t> CustomSlotsLayoutRows;
  std::optional<bool> ChanCtrlBlockingMode;
  // Per SIP account index ("sip-dom-0", "sip-dom-1", ...).
  std::vector<std::optional<std::wstring>> SipDom;
  std::vector<std::optional<std::wstring>> SipLgn;
  std::vector<std::optional<std::wstring>> SipUsrn;
  std::vector<std::optional<std::wstring>> SipPwd;
  std::vector<std::optional<std::vector<std::wstring>>> SipAssistNums;
  std::vector<std::optional<std::vector<std::wstring>>> SipAssistIds;
  std::vector<std::optional<bool>> SipAutoJoinEnabled;
  std::vector<std::optional<std::vector<std::wstring>>> SipProxyList;
  std::optional<std::vector<QuorvelCommon::SipTransportInfo>> SipTransportList;
  std::vector<std::optional<std::wstring>> SipAbonTransport;
  std::optional<uint32_t> BoardRevision;
  // Read only: board key to the board's settings; of two entries with one key the first counts.
  std::map<uint32_t, QuorvelCommon::Km504MicBoardSpecific> BoardTypeSpecific;
  std::optional<uint32_t> RtpDelayMs;
  std::optional<uint32_t> RtpDelayMaxMs;
  std::optional<bool> UseHeadset;
  std::optional<float> HeadsetSpeakerGain;
  std::optional<float> HeadsetMicGain;
  std::optional<float> DeviceSpeakerGain;
  std::optional<float> DeviceMicGain;
  std::optional<uint32_t> InfoChannelView;
  std::optional<uint32_t> InfoChannelTopView;
  std::optional<uint32_t> AbonentPage;
  std::optional<uint64_t> Gpi;
  std::optional<uint64_t> Gpo;
  std::optional<uint64_t> RtpBufferStatPeriod;
  std::optional<std::wstring> BoardInfo;
  std::optional<std::vector<QuorvelCommon::DeviceBoardInfo>> BoardInfoExtended;
  std::optional<uint32_t> System;  // an OperatingSystemType number
  std::optional<std::wstring> MobileDeviceToken;
  std::optional<bool> ApnsIsProduction;

  static const JSON::FieldTable<DeviceSpecificSetupData>& Fields();
};

}  // namespace Network::Quorvel
