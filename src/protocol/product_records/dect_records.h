#pragma once
// What the DECT gateway and the devices' boards report, and the roaming thresholds a DECT
// abonent is given: the presence of one DECT unit channel, one unit channel to unregister, one
// board of a device, and the eighteen roaming thresholds. Plain values whose JSON form is their
// field table; reading takes each member's default where it is absent or cannot be read (also
// for a non-object) and returns true.

#include <cstdint>
#include <string>

#include "foundation/json/field_table.h"
#include "protocol/product_enums/device_board_enums.h"

namespace Network::Quorvel {

// One present DECT unit channel (an element of "dect-unit-presences").
struct DectUnitPresenceInfo : JSON::TableRecord<DectUnitPresenceInfo> {
  QuorvelCommon::EDectUnitType UnitType = QuorvelCommon::EDectUnitType::KM506;  // "dect-unit-type"
  std::wstring UnitId;                                                          // "dect-unit-id"
  uint32_t ChannelNum = 0;                                                      // "channel-num"

  bool operator==(const DectUnitPresenceInfo&) const = default;
  static const JSON::FieldTable<DectUnitPresenceInfo>& Fields();
};

}  // namespace Network::Quorvel

namespace QuorvelCommon {

// One unit channel to unregister (an element of "Infos").
struct DectUnregistrationInfo : JSON::TableRecord<DectUnregistrationInfo> {
  std::wstring UnitId;
  uint32_t ChannelNum = 0;

  bool operator==(const DectUnregistrationInfo&) const = default;
  static const JSON::FieldTable<DectUnregistrationInfo>& Fields();
};

// One board of a device (an element of "board-info-extended").
struct DeviceBoardInfo : JSON::TableRecord<DeviceBoardInfo> {
  std::wstring Serial;
  EBoardType Type = EBoardType::None;
  bool Presence = false;
  std::wstring FirmwareVersion;
  std::wstring RFPI;  // the radio fixed part identity of a DECT board
  // Absent: Unknown; a text that names no mode: Roaming.
  EDectRegistrationMode DectRegMode = EDectRegistrationMode::Unknown;

  bool operator==(const DeviceBoardInfo&) const = default;
  static const JSON::FieldTable<DeviceBoardInfo>& Fields();
};

// The roaming thresholds of a DECT abonent, each under its own name. The defaults are those a
// new roaming message carries; a key missing from a read object reads 0.
struct DectRoamingParam {
  int32_t RssiThrTxPowerOn = 96;
  int32_t RssiForConnect = 95;
  int32_t RssiForTimeSlot = 35;
  int32_t RssiMinForSearch = 70;
  int32_t ThrNonSyncForSearch = 2;
  int32_t AcrcThrForSearch = 2;
  int32_t XcrcThrForSearch = 2;
  int32_t ZThrForSearch = 2;
  int32_t ThrNonSyncForReconnect = 10;
  int32_t AcrcThrForReconnect = 10;
  int32_t XcrcThrForReconnect = 10;
  int32_t RssiValDiffForConnect = 5;
  int32_t CtrlOptions = 1;
  int32_t CtrlOfThreshold = 0;
  int32_t TimeoutAfterSuccess = 5;
  int32_t TimeoutAfterFailure = 5;
  int32_t ThrUnackForSearch = 10;
  int32_t ThrUnackForReconnect = 10;

  bool operator==(const DectRoamingParam&) const = default;

  // Empties `json` (drops every member it held), then writes the eighteen values, signed.
  void ToJson(JSON::Value& json) const;
  // Each value as a signed 32-bit number, 0 when absent or unreadable. Always true.
  bool FromJson(const JSON::Value& json);
  static const JSON::FieldTable<DectRoamingParam>& Fields();
};

}  // namespace QuorvelCommon
