/*
 * Builds the field tables that carry DECT unit, board and roaming records to and from JSON. Each
 * Fields() makes its table once, on the first call, and returns the same one afterwards. The unit
 * and board records take their conversion from JSON::TableRecord, whereas the roaming record wraps
 * its table in its own ToJson and FromJson. Enumerated members pass through the EnumJsonForm
 * constants, which hold a fallback and a pair of name functions.
 */
#include "protocol/product_records/dect_records.h"

#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"

namespace Network::Quorvel {

namespace {
constexpr EnumJsonForm<QuorvelCommon::EDectUnitType> kUnitTypeForm{
    QuorvelCommon::EDectUnitType::KM506, &QuorvelCommon::DectUnitTypeToName, &QuorvelCommon::DectUnitTypeFromName};
}

const JSON::FieldTable<DectUnitPresenceInfo>& DectUnitPresenceInfo::Fields() {
  using R = DectUnitPresenceInfo;
  // These keys are hyphenated lower case, unlike those of the other tables here, and must match
  // the message text exactly.
  static const JSON::FieldTable<R> table{
      RecordFields::NameField(L"dect-unit-type", &R::UnitType, kUnitTypeForm),
      JSON::Field(L"dect-unit-id", &R::UnitId),
      JSON::Field(L"channel-num", &R::ChannelNum),
  };
  return table;
}

}  // namespace Network::Quorvel

namespace QuorvelCommon {

namespace {
constexpr EnumJsonForm<EBoardType> kBoardTypeForm{EBoardType::None, &BoardTypeToName, &BoardTypeFromName};
// Unknown is what an absent key gives; a present text goes to DectRegistrationModeFromName, whose
// own fallback is Roaming. The two cases therefore stay distinguishable after reading.
constexpr EnumJsonForm<EDectRegistrationMode> kRegModeForm{EDectRegistrationMode::Unknown, &DectRegistrationModeToName,
                                                           &DectRegistrationModeFromName};
}  // namespace

const JSON::FieldTable<DectUnregistrationInfo>& DectUnregistrationInfo::Fields() {
  static const JSON::FieldTable<DectUnregistrationInfo> table{
      JSON::Field(L"UnitId", &DectUnregistrationInfo::UnitId),
      JSON::Field(L"ChannelNum", &DectUnregistrationInfo::ChannelNum),
  };
  return table;
}

const JSON::FieldTable<DeviceBoardInfo>& DeviceBoardInfo::Fields() {
  using R = DeviceBoardInfo;
  static const JSON::FieldTable<R> table{
      JSON::Field(L"Serial", &R::Serial),
      RecordFields::NameField(L"Type", &R::Type, kBoardTypeForm),
      JSON::Field(L"Presence", &R::Presence),
      JSON::Field(L"FirmwareVersion", &R::FirmwareVersion),
      JSON::Field(L"RFPI", &R::RFPI),
      RecordFields::NameField(L"DectRegMode", &R::DectRegMode, kRegModeForm),
  };
  return table;
}

const JSON::FieldTable<DectRoamingParam>& DectRoamingParam::Fields() {
  using R = DectRoamingParam;
  // The explicit 0 takes precedence over the member initialisers: reading {"RssiForConnect": 80}
  // gives RssiForConnect 80 but RssiThrTxPowerOn 0, not the 96 of a fresh record. A new threshold
  // needs the same 0 to read alike.
  static const JSON::FieldTable<R> table{
      JSON::Field(L"RssiThrTxPowerOn", &R::RssiThrTxPowerOn, 0),
      JSON::Field(L"RssiForConnect", &R::RssiForConnect, 0),
      JSON::Field(L"RssiForTimeSlot", &R::RssiForTimeSlot, 0),
      JSON::Field(L"RssiMinForSearch", &R::RssiMinForSearch, 0),
      JSON::Field(L"ThrNonSyncForSearch", &R::ThrNonSyncForSearch, 0),
      JSON::Field(L"AcrcThrForSearch", &R::AcrcThrForSearch, 0),
      JSON::Field(L"XcrcThrForSearch", &R::XcrcThrForSearch, 0),
      JSON::Field(L"ZThrForSearch", &R::ZThrForSearch, 0),
      JSON::Field(L"ThrNonSyncForReconnect", &R::ThrNonSyncForReconnect, 0),
      JSON::Field(L"AcrcThrForReconnect", &R::AcrcThrForReconnect, 0),
      JSON::Field(L"XcrcThrForReconnect", &R::XcrcThrForReconnect, 0),
      JSON::Field(L"RssiValDiffForConnect", &R::RssiValDiffForConnect, 0),
      JSON::Field(L"CtrlOptions", &R::CtrlOptions, 0),
      JSON::Field(L"CtrlOfThreshold", &R::CtrlOfThreshold, 0),
      JSON::Field(L"TimeoutAfterSuccess", &R::TimeoutAfterSuccess, 0),
      JSON::Field(L"TimeoutAfterFailure", &R::TimeoutAfterFailure, 0),
      JSON::Field(L"ThrUnackForSearch", &R::ThrUnackForSearch, 0),
      JSON::Field(L"ThrUnackForReconnect", &R::ThrUnackForReconnect, 0),
  };
  return table;
}

void DectRoamingParam::ToJson(JSON::Value& json) const {
  json.ClearContent();  // exactly the eighteen members
  Fields().Write(*this, json);
}

bool DectRoamingParam::FromJson(const JSON::Value& json) {
  // The table's result is not needed, since an unreadable member has already taken 0.
  Fields().Read(*this, json);
  return true;
}

}  // namespace QuorvelCommon
