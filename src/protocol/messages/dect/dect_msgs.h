#pragma once
// The DECT family: what the DECT gateway and the servers exchange about DECT radio units,
// handsets and their registrations (present unit channels, registration mode changes, a unit's
// button events, an abonent's partner list, own name and roaming thresholds, unregistering unit
// channels, deleting registrations). Each is a field table; no value of their own fails them,
// and a list ends at its first element that cannot be read.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/json/field_table.h"
#include "links/json_msg/json_msg.h"
#include "links/json_msg/table_msg.h"
#include "protocol/product_enums/device_board_enums.h"
#include "protocol/product_records/dect_records.h"
#include "protocol/product_records/intercom/abonent_info.h"

namespace Network::Quorvel {

class JsonMsgDectUnitPresence final : public TableMsg<JsonMsgDectUnitPresence> {
 public:
  static constexpr const wchar_t* kType = L"dect-unit-presence";
  JsonMsgDectUnitPresence() : TableMsg(kType) {}

  std::vector<DectUnitPresenceInfo> UnitPresences;  // "dect-unit-presences"

  static const JSON::FieldTable<JsonMsgDectUnitPresence>& Fields();
};

class JsonMsgDectRegistrationMode final : public TableMsg<JsonMsgDectRegistrationMode> {
 public:
  static constexpr const wchar_t* kType = L"dect-registration-mode-change";
  JsonMsgDectRegistrationMode() : TableMsg(kType) {}

  // "dect-registration-mode": Direct until read; read absent or unknown as Roaming.
  QuorvelCommon::EDectRegistrationMode RegistrationMode = QuorvelCommon::EDectRegistrationMode::Direct;
  int32_t DectNumber = 0;  // "dect-number"

  static const JSON::FieldTable<JsonMsgDectRegistrationMode>& Fields();
};

// A button of a DECT unit ("dect-unit-call-state").
class JsonMsgDectUnitButtonEvent final : public TableMsg<JsonMsgDectUnitButtonEvent> {
 public:
  static constexpr const wchar_t* kType = L"dect-unit-call-state";
  JsonMsgDectUnitButtonEvent() : TableMsg(kType) {}

  std::wstring UnitId;       // "dect-unit-id"
  int32_t ButtonNumber = 0;  // "button-number"
  uint32_t Action = 0;       // "action"

  static const JSON::FieldTable<JsonMsgDectUnitButtonEvent>& Fields();
};

class JsonMsgDectPartnerInfoList final : public TableMsg<JsonMsgDectPartnerInfoList> {
 public:
  static constexpr const wchar_t* kType = L"dect-partner-info-list";
  JsonMsgDectPartnerInfoList() : TableMsg(kType) {}

  std::wstring DectUnitId;
  std::vector<QuorvelCommon::DectPartnerInfo> PartnerInfos;  // each element from the defaults

  static const JSON::FieldTable<JsonMsgDectPartnerInfoList>& Fields();
};

class JsonMsgDectAbonentOwnName final : public TableMsg<JsonMsgDectAbonentOwnName> {
 public:
  static constexpr const wchar_t* kType = L"dect-abonent-own-name";
  JsonMsgDectAbonentOwnName() : TableMsg(kType) {}

  std::wstring DectUnitId;
  std::wstring DectAbonentName;

  static const JSON::FieldTable<JsonMsgDectAbonentOwnName>& Fields();
};

class JsonMsgDectAbonentRoamingParam final : public TableMsg<JsonMsgDectAbonentRoamingParam> {
 public:
  static constexpr const wchar_t* kType = L"dect-abonent-roaming-parameters";
  JsonMsgDectAbonentRoamingParam() : TableMsg(kType) {}

  std::wstring DectUnitId;
  QuorvelCommon::DectRoamingParam DectRoamingParam;  // kept when absent

  static const JSON::FieldTable<JsonMsgDectAbonentRoamingParam>& Fields();
};

class JsonMsgDectUnregistration final : public TableMsg<JsonMsgDectUnregistration> {
 public:
  static constexpr const wchar_t* kType = L"dect-unregistration";
  JsonMsgDectUnregistration() : TableMsg(kType) {}

  std::vector<QuorvelCommon::DectUnregistrationInfo> Infos;

  static const JSON::FieldTable<JsonMsgDectUnregistration>& Fields();
};

// The envelope alone ("delete-all-registration").
class JsonMsgDeleteAllRegistrations final : public JsonMsg {
 public:
  static constexpr const wchar_t* kType = L"delete-all-registration";
  JsonMsgDeleteAllRegistrations() : JsonMsg(kType) {}
};

class JsonMsgDeleteRegistrationById final : public TableMsg<JsonMsgDeleteRegistrationById> {
 public:
  static constexpr const wchar_t* kType = L"delete-registration-by-id";
  JsonMsgDeleteRegistrationById() : TableMsg(kType) {}

  std::wstring AbonentId;

  static const JSON::FieldTable<JsonMsgDeleteRegistrationById>& Fields();
};

}  // namespace Network::Quorvel
