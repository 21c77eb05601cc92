/*
 * Defines the JSON field tables of the SIP status records: abonent, account, call, numbers and the
 * records that tie a status to an abonent. Each table is a function-local static, built on first
 * use and then shared by later calls. Key names and defaults are part of the message format, so a
 * change here affects what peers read and write.
 */
#include "protocol/product_records/sip_status.h"

#include "foundation/json/field_kinds.h"
#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"

namespace QuorvelCommon {

namespace {

// NONE stands in for an absent state; for an unknown name the answer is whatever
// SipCallStateFromName falls back to.
constexpr EnumJsonForm<ESipCallState> kSipCallStateForm{ESipCallState::NONE, &SipCallStateToName,
                                                        &SipCallStateFromName};

}  // namespace

const JSON::FieldTable<SipAbonentStatus>& SipAbonentStatus::Fields() {
  using R = SipAbonentStatus;
  // "Status" uses the same name form as "SipStatus" in AbonentSipStatusInfo, so both keys carry
  // the same set of names.
  static const JSON::FieldTable<R> table{
      JSON::Field(L"AbonentId", &R::AbonentId),
      RecordFields::NameField(L"Status", &R::Status, kSipAbonentStateJsonForm),
      JSON::Field(L"Active", &R::Active),
      JSON::Field(L"ErrorStr", &R::ErrorStr),
      JSON::Field(L"StartTime", &R::StartTime),
      JSON::Field(L"EndTime", &R::EndTime),
  };
  return table;
}

const JSON::FieldTable<SipAccountStatus>& SipAccountStatus::Fields() {
  using R = SipAccountStatus;
  // A status without "AccountId" reads as -1 instead of 0.
  static const JSON::FieldTable<R> table{
      JSON::Field(L"AccountId", &R::AccountId, int32_t{-1}),
      JSON::Field(L"AccountUri", &R::AccountUri),
      JSON::Field(L"Configured", &R::Configured),
      JSON::Field(L"RegStatus", &R::RegStatus),
      JSON::Field(L"LastReason", &R::LastReason),
  };
  return table;
}

const JSON::FieldTable<SipCallStatus>& SipCallStatus::Fields() {
  using R = SipCallStatus;
  // Both ids default to -1. A call and an account status that each lack "AccountId" therefore hold
  // equal values, so code that matches them by id must rule out -1 first.
  static const JSON::FieldTable<R> table{
      JSON::Field(L"CallId", &R::CallId, int32_t{-1}),
      JSON::Field(L"AccountId", &R::AccountId, int32_t{-1}),
      JSON::Field(L"RemoteUri", &R::RemoteUri),
      JSON::Field(L"CallerId", &R::CallerId),
      JSON::Field(L"DisplayName", &R::DisplayName),
      RecordFields::NameField(L"CallState", &R::CallState, kSipCallStateForm),
      JSON::Field(L"Direction", &R::Direction),
  };
  return table;
}

const JSON::FieldTable<SipNumberInfo>& SipNumberInfo::Fields() {
  // Conversations carry a list of these in SipNumbers.
  static const JSON::FieldTable<SipNumberInfo> table{
      JSON::Field(L"Number", &SipNumberInfo::Number),
      JSON::Field(L"IsDefault", &SipNumberInfo::IsDefault),
  };
  return table;
}

const JSON::FieldTable<SipCalledNumberInfo>& SipCalledNumberInfo::Fields() {
  using R = SipCalledNumberInfo;
  // Serves as the LastCalledNumber of a conversation, which keeps the number together with the SIP
  // device and abonent ids.
  static const JSON::FieldTable<R> table{
      JSON::Field(L"Number", &R::Number),
      JSON::Field(L"SipDeviceId", &R::SipDeviceId),
      JSON::Field(L"SipAbonentId", &R::SipAbonentId),
  };
  return table;
}

const JSON::FieldTable<AbonentSipStatusInfo>& AbonentSipStatusInfo::Fields() {
  using R = AbonentSipStatusInfo;
  // Unlike the plain status tables above, this one demands an object, and the check comes before
  // the members. A missing "SelfIndex" reads as -1, which must not be used as an index.
  static const JSON::FieldTable<R> table{
      JSON::RequireObject<R>(),
      AbonentRefField(L"Self", &R::Self),
      RecordFields::NameField(L"SipStatus", &R::SipStatus, kSipAbonentStateJsonForm),
      JSON::Field(L"SelfIndex", &R::SelfIndex, int32_t{-1}),
  };
  return table;
}

const JSON::FieldTable<SipAbonentSessionInfo>& SipAbonentSessionInfo::Fields() {
  using R = SipAbonentSessionInfo;
  // The object check again precedes the members. The three last statuses use KeepingField, not the
  // Field helper of the other tables, so swapping the helper would change how they are read.
  static const JSON::FieldTable<R> table{
      JSON::RequireObject<R>(),
      AbonentRefField(L"Self", &R::Self),
      JSON::KeepingField(L"LastAbonentStatus", &R::LastAbonentStatus),
      JSON::KeepingField(L"LastCallStatus", &R::LastCallStatus),
      JSON::KeepingField(L"LastAccountStatus", &R::LastAccountStatus),
  };
  return table;
}

}  // namespace QuorvelCommon
