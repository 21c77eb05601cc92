#pragma once
// An abonent as the product protocol describes it (a panel, a desktop client, a SIP or DECT line,
// a trunk port), and the partner records built on it: an entry of a DECT partner list, the
// aggregated state of a partner, and the abonent behind a trunk proxy connection. Plain values;
// members read with a default fall back to it when absent or of another type, and enumerations
// travel by name.

#include <optional>
#include <string>

#include "foundation/json/field_table.h"
#include "protocol/core_enums/device_type.h"
#include "protocol/core_enums/peer_enums.h"
#include "protocol/product_enums/abonent_enums.h"
#include "protocol/product_enums/intercom_state_enums.h"
#include "protocol/product_enums/sip_enums.h"
#include "protocol/product_records/abonent_ref.h"
#include "protocol/product_records/intercom/intercom_state_info.h"

namespace QuorvelCommon {

struct AbonentInfo {
  IntercomAbonentRef Ref;
  std::wstring Name;
  EAbonentCellType CellType = EAbonentCellType::Regular;
  EAbonentCaps Caps = EAbonentCaps::WithoutControl;  // a name outside the table reads WithControl
  DeviceType DevType = DeviceType::None;
  std::optional<ESipAbonentState> SipStatus;              // absent unless a text
  std::optional<OperatingSystemType> DesktopSystemName;  // absent unless a text

  bool operator==(const AbonentInfo&) const = default;

  void Reset() { *this = AbonentInfo(); }
  void ToJson(JSON::Value& json) const;
  // False, with nothing read, without "Ref"; throws the JSON library's error for a non-object.
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<AbonentInfo>& Fields();
};

// One entry of a DECT abonent's partner list.
struct DectPartnerInfo : JSON::TableRecord<DectPartnerInfo> {
  AbonentInfo PartnerInfo;                // kept when absent or without "Ref"
  IntercomStateInfo SelfIntercomState;    // absent: read as from an empty object
  IntercomStateInfo PartnerIntercomState;
  ENetworkState NetworkState = ENetworkState::NetDisconnected;

  bool operator==(const DectPartnerInfo&) const = default;

  // The abonent and both states back to their defaults; the network state stays.
  void Reset();

  static const JSON::FieldTable<DectPartnerInfo>& Fields();
};

// The aggregated state of one partner of an abonent.
struct AggrPartnerInfo {
  IntercomAbonentRef Self;
  EIntercomState PartnerAggrState = EIntercomState::Off;
  ENetworkState PartnerAggrNetStatus = ENetworkState::NetDisconnected;

  bool operator==(const AggrPartnerInfo&) const = default;

  // Empties `json` first.
  void ToJson(JSON::Value& json) const;
  // False for a non-object; otherwise every member is read or takes its default. The two states
  // must be texts when present: another type throws the JSON library's error.
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<AggrPartnerInfo>& Fields();
};

// The abonent behind a trunk proxy connection. Reading keeps the abonent and its state when
// their keys are absent.
struct ProxyAbonentInfo : JSON::TableRecord<ProxyAbonentInfo> {
  AbonentInfo Info;
  IntercomStateInfo IcomState;
  ENetworkState NetStatus = ENetworkState::NetDisconnected;
  bool IsIgnoringConnection = false;

  bool operator==(const ProxyAbonentInfo&) const = default;

  static const JSON::FieldTable<ProxyAbonentInfo>& Fields();
};

}  // namespace QuorvelCommon
