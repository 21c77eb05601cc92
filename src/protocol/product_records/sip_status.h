#pragma once
// What the SIP gateway reports of its SIP side: the status of a SIP abonent, account and call,
// SIP numbers, the SIP status of one abonent and the SIP session information of one abonent.
// Plain values whose JSON form is their field table (keys in the tables of sip_status.cpp;
// enumerations by name, integers signed). Reading takes each member's default where it is
// absent or cannot be read, and returns true; only where a record says so does a malformed value
// throw the JSON library's error.

#include <cstdint>
#include <string>

#include "foundation/json/field_table.h"
#include "protocol/product_enums/sip_enums.h"
#include "protocol/product_records/abonent_ref.h"

namespace QuorvelCommon {

struct SipAbonentStatus : JSON::TableRecord<SipAbonentStatus> {
  std::wstring AbonentId;
  bool Active = false;
  ESipAbonentState Status = ESipAbonentState::Disabled;
  std::wstring ErrorStr;
  std::wstring StartTime;
  std::wstring EndTime;

  bool operator==(const SipAbonentStatus&) const = default;
  static const JSON::FieldTable<SipAbonentStatus>& Fields();
};

struct SipAccountStatus : JSON::TableRecord<SipAccountStatus> {
  int32_t AccountId = -1;
  std::wstring AccountUri;
  std::wstring RegStatus;
  bool Configured = false;
  std::wstring LastReason;

  bool operator==(const SipAccountStatus&) const = default;
  static const JSON::FieldTable<SipAccountStatus>& Fields();
};

struct SipCallStatus : JSON::TableRecord<SipCallStatus> {
  int32_t CallId = -1;
  int32_t AccountId = -1;
  std::wstring RemoteUri;
  std::wstring CallerId;
  std::wstring DisplayName;
  ESipCallState CallState = ESipCallState::NONE;
  std::wstring Direction;

  bool operator==(const SipCallStatus&) const = default;
  static const JSON::FieldTable<SipCallStatus>& Fields();
};

// One SIP number of a conversation ("SipNumbers").
struct SipNumberInfo : JSON::TableRecord<SipNumberInfo> {
  std::wstring Number;
  bool IsDefault = false;

  bool operator==(const SipNumberInfo&) const = default;
  static const JSON::FieldTable<SipNumberInfo>& Fields();
};

// The number last called from a conversation ("LastCalledNumber").
struct SipCalledNumberInfo : JSON::TableRecord<SipCalledNumberInfo> {
  std::wstring Number;
  std::wstring SipDeviceId;
  std::wstring SipAbonentId;

  bool operator==(const SipCalledNumberInfo&) const = default;
  static const JSON::FieldTable<SipCalledNumberInfo>& Fields();
};

// The SIP status of one abonent (an element of "sip-status-list"). Reading a non-object throws.
struct AbonentSipStatusInfo : JSON::TableRecord<AbonentSipStatusInfo> {
  int32_t SelfIndex = -1;
  IntercomAbonentRef Self;  // cleared when "Self" is absent
  ESipAbonentState SipStatus = ESipAbonentState::Disabled;

  bool operator==(const AbonentSipStatusInfo&) const = default;
  static const JSON::FieldTable<AbonentSipStatusInfo>& Fields();
};

// The SIP session information of one abonent (an element of "sip-session-info-list" and the
// body of "abonent-sip-session-info"). Reading a non-object throws.
struct SipAbonentSessionInfo : JSON::TableRecord<SipAbonentSessionInfo> {
  IntercomAbonentRef Self;  // cleared when "Self" is absent
  // Each read only when its key is present; an absent one keeps what the record held.
  SipAbonentStatus LastAbonentStatus;
  SipCallStatus LastCallStatus;
  SipAccountStatus LastAccountStatus;

  bool operator==(const SipAbonentSessionInfo&) const = default;
  static const JSON::FieldTable<SipAbonentSessionInfo>& Fields();
};

}  // namespace QuorvelCommon
