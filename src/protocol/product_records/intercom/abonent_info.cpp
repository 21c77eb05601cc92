/*
 * Describes in field tables how abonents and the partner records built on them travel as JSON.
 * AbonentInfo is the building block: DectPartnerInfo and ProxyAbonentInfo read it as a nested
 * record, and when it refuses an object without "Ref" their copy stays unchanged. Fields marked
 * WhenAbsent::Keeps retain the record's earlier content, so a caller that reuses a record must
 * reset it or accept old values. AggrPartnerInfo does that reset itself.
 */
#include "protocol/product_records/intercom/abonent_info.h"

#include "foundation/json/field_kinds.h"
#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"

namespace QuorvelCommon {

namespace {

constexpr EnumJsonForm<EAbonentCellType> kCellTypeForm{EAbonentCellType::Regular, &AbonentCellTypeToName,
                                                       &AbonentCellTypeFromName};
// WithoutControl covers an absent key; a present but unknown name goes through
// AbonentCapsFromName, which gives WithControl.
constexpr EnumJsonForm<EAbonentCaps> kCapsForm{EAbonentCaps::WithoutControl, &AbonentCapsToName,
                                               &AbonentCapsFromName};

}  // namespace

const JSON::FieldTable<AbonentInfo>& AbonentInfo::Fields() {
  using R = AbonentInfo;
  static const JSON::FieldTable<R> table{
      AbonentRefField(L"Ref", &R::Ref),
      JSON::Field(L"Name", &R::Name),
      RecordFields::NameField(L"CellType", &R::CellType, kCellTypeForm),
      RecordFields::NameField(L"Caps", &R::Caps, kCapsForm),
      RecordFields::NameField(L"DevType", &R::DevType, kDeviceTypeJsonForm),
      // Absent unless a text.
      JSON::Field(L"SipStatus", &R::SipStatus, std::nullopt,
                  JSON::MakeNameCodec<ESipAbonentState>(&SipAbonentStateToName, &SipAbonentStateFromName)),
      JSON::Field(L"DesktopSystemName", &R::DesktopSystemName, std::nullopt,
                  JSON::MakeNameCodec<OperatingSystemType>(&OperatingSystemTypeToName, &OperatingSystemTypeFromName)),
  };
  return table;
}

// Writes into `json` without clearing it, unlike AggrPartnerInfo::ToJson, so the caller decides
// what else the object holds.
void AbonentInfo::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

bool AbonentInfo::FromJson(const JSON::Value& json) {
  // Checked ahead of the table, which would take an absent "Ref" as a cleared reference and carry
  // on.
  if (json.FindMember(L"Ref") == nullptr) return false;  // an abonent is nothing without its reference
  (void)Fields().Read(*this, json);
  return true;
}

const JSON::FieldTable<DectPartnerInfo>& DectPartnerInfo::Fields() {
  using R = DectPartnerInfo;
  static const JSON::FieldTable<R> table{
      JSON::StrictField(L"PartnerInfo", &R::PartnerInfo, JSON::WhenAbsent::Keeps),
      JSON::Field(L"SelfIntercomState", &R::SelfIntercomState, IntercomStateInfo(),
                  JSON::RecordCodec<IntercomStateInfo>()),
      JSON::Field(L"PartnerIntercomState", &R::PartnerIntercomState, IntercomStateInfo(),
                  JSON::RecordCodec<IntercomStateInfo>()),
      RecordFields::NameField(L"NetworkState", &R::NetworkState, kNetworkStateJsonForm),
  };
  return table;
}

void DectPartnerInfo::Reset() {
  PartnerInfo.Reset();
  SelfIntercomState.Reset();
  PartnerIntercomState.Reset();
}

const JSON::FieldTable<AggrPartnerInfo>& AggrPartnerInfo::Fields() {
  using R = AggrPartnerInfo;
  using JSON::WhenAbsent;
  // These members keep their value when absent; they end up at their defaults only because
  // FromJson resets the record first.
  static const JSON::FieldTable<R> table{
      JSON::StrictField(L"Self", &R::Self, WhenAbsent::Keeps),
      JSON::StrictField(L"PartnerAggrState", &R::PartnerAggrState, WhenAbsent::Keeps,
                        JSON::MakeNameCodec<EIntercomState>(&IntercomStateToName, &IntercomStateFromName)),
      JSON::StrictField(L"PartnerAggrNetStatus", &R::PartnerAggrNetStatus, WhenAbsent::Keeps,
                        JSON::MakeNameCodec<ENetworkState>(&NetworkStateToName, &NetworkStateFromName)),
  };
  return table;
}

void AggrPartnerInfo::ToJson(JSON::Value& json) const {
  json.ClearContent();
  Fields().Write(*this, json);
}

bool AggrPartnerInfo::FromJson(const JSON::Value& json) {
  // Checked before the reset, so a non-object leaves the record as it was. A state of the wrong
  // type throws after the reset, when the old content is gone.
  if (json.GetType() != JSON::ValueType::Object) return false;
  *this = AggrPartnerInfo();  // what is absent reads as its default
  (void)Fields().Read(*this, json);
  return true;
}

const JSON::FieldTable<ProxyAbonentInfo>& ProxyAbonentInfo::Fields() {
  using R = ProxyAbonentInfo;
  // NetStatus and IsIgnoringConnection fall back when absent while the other two are kept, so a
  // partial object can combine an earlier abonent with a default status.
  static const JSON::FieldTable<R> table{
      JSON::StrictField(L"Info", &R::Info, JSON::WhenAbsent::Keeps),
      JSON::StrictField(L"IcomState", &R::IcomState, JSON::WhenAbsent::Keeps),
      RecordFields::NameField(L"NetStatus", &R::NetStatus, kNetworkStateJsonForm),
      JSON::Field(L"IsIgnoringConnection", &R::IsIgnoringConnection),
  };
  return table;
}

}  // namespace QuorvelCommon
