#pragma once
// The SIP family: what the SIP gateway and the servers exchange about SIP calls and the SIP state
// of abonents (the gateway's ARI connection, status and session lists, call, DTMF and hang-up
// requests, SIP errors, a telephone hybrid's on-air state, assistant calls). Each is a field
// table; abonent references are cleared when absent. Only "ConnectionId" and "SessionInfo" must
// be readable when present: another type makes the message unreadable.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json/field_table.h"
#include "links/json_msg/common_msgs.h"
#include "links/json_msg/table_msg.h"
#include "protocol/product_enums/intercom_state_enums.h"
#include "protocol/product_records/abonent_ref.h"
#include "protocol/product_records/sip_status.h"

namespace Network::Quorvel {

class JsonMsgSipAriConnectionState final : public TableMsg<JsonMsgSipAriConnectionState> {
 public:
  static constexpr const wchar_t* kType = L"sip-ari-connection";
  JsonMsgSipAriConnectionState() : TableMsg(kType) {}

  bool Connected = false;  // "connected"

  static const JSON::FieldTable<JsonMsgSipAriConnectionState>& Fields();
};

class JsonMsgSipStatusList final : public TableMsg<JsonMsgSipStatusList> {
 public:
  static constexpr const wchar_t* kType = L"sip-status-list";
  JsonMsgSipStatusList() : TableMsg(kType) {}

  std::vector<QuorvelCommon::AbonentSipStatusInfo> Abonents;  // read as far as the elements are objects

  static const JSON::FieldTable<JsonMsgSipStatusList>& Fields();
};

class JsonMsgSipSessionInfoList final : public TableMsg<JsonMsgSipSessionInfoList> {
 public:
  static constexpr const wchar_t* kType = L"sip-session-info-list";
  JsonMsgSipSessionInfoList() : TableMsg(kType) {}

  std::vector<QuorvelCommon::SipAbonentSessionInfo> Abonents;  // read as far as the elements are objects

  static const JSON::FieldTable<JsonMsgSipSessionInfoList>& Fields();
};

class JsonMsgAbonentSipSessionInfo final : public TableMsg<JsonMsgAbonentSipSessionInfo> {
 public:
  static constexpr const wchar_t* kType = L"abonent-sip-session-info";
  JsonMsgAbonentSipSessionInfo() : TableMsg(kType) {}

  QuorvelCommon::SipAbonentSessionInfo SessionInfo;  // kept when absent; must be an object

  static const JSON::FieldTable<JsonMsgAbonentSipSessionInfo>& Fields();
};

class JsonMsgReqAbonentSipSessionInfo final : public TableMsg<JsonMsgReqAbonentSipSessionInfo> {
 public:
  static constexpr const wchar_t* kType = L"req-abonent-sip-session-info";
  JsonMsgReqAbonentSipSessionInfo() : TableMsg(kType) {}

  QuorvelCommon::IntercomAbonentRef Abonent;  // kept when absent

  static const JSON::FieldTable<JsonMsgReqAbonentSipSessionInfo>& Fields();
};

class JsonMsgMakeSipCall : public TableMsg<JsonMsgMakeSipCall> {
 public:
  static constexpr const wchar_t* kType = L"make-sip-call";
  explicit JsonMsgMakeSipCall(std::wstring type = kType) : TableMsg(std::move(type)) {}

  QuorvelCommon::IntercomAbonentRef QorAbonent;
  std::wstring DestSipAddr;

  static const JSON::FieldTable<JsonMsgMakeSipCall>& Fields();
};

// A call asked for by another abonent: the call's keys, then the asker's.
class JsonMsgReqMakeSipCall final : public TableMsg<JsonMsgReqMakeSipCall, JsonMsgMakeSipCall> {
 public:
  static constexpr const wchar_t* kType = L"req-make-sip-call";
  JsonMsgReqMakeSipCall() : TableMsg(kType) {}

  QuorvelCommon::IntercomAbonentRef AskingAbonent;
  std::wstring ConnectionId;  // kept when absent; must be a text

  static const JSON::FieldTable<JsonMsgReqMakeSipCall>& Fields();
};

class JsonMsgSendDTMF final : public TableMsg<JsonMsgSendDTMF> {
 public:
  static constexpr const wchar_t* kType = L"send-dtmf-req";
  JsonMsgSendDTMF() : TableMsg(kType) {}

  QuorvelCommon::IntercomAbonentRef QorAbonent;
  std::wstring DTMF;

  static const JSON::FieldTable<JsonMsgSendDTMF>& Fields();
};

// An error notice about an abonent's SIP line: the common error's "code" and "txt" first.
class JsonMsgSipError final : public TableMsg<JsonMsgSipError, JsonMsgError> {
 public:
  static constexpr const wchar_t* kType = L"sip-error";
  JsonMsgSipError() : TableMsg(kType) {}

  QuorvelCommon::IntercomAbonentRef QorAbonent;
  int32_t SipError = 0;

  static const JSON::FieldTable<JsonMsgSipError>& Fields();
};

class JsonMsgSipAbonentHangup : public TableMsg<JsonMsgSipAbonentHangup> {
 public:
  static constexpr const wchar_t* kType = L"hangup-sip-calls";
  explicit JsonMsgSipAbonentHangup(std::wstring type = kType) : TableMsg(std::move(type)) {}

  QuorvelCommon::IntercomAbonentRef QorAbonent;

  static const JSON::FieldTable<JsonMsgSipAbonentHangup>& Fields();
};

class JsonMsgReqSipAbonentHangup final : public TableMsg<JsonMsgReqSipAbonentHangup, JsonMsgSipAbonentHangup> {
 public:
  static constexpr const wchar_t* kType = L"req-hangup-sip-calls";
  JsonMsgReqSipAbonentHangup() : TableMsg(kType) {}

  QuorvelCommon::IntercomAbonentRef AskingAbonent;

  static const JSON::FieldTable<JsonMsgReqSipAbonentHangup>& Fields();
};

class JsonMsgSipHybridOnAirState final : public TableMsg<JsonMsgSipHybridOnAirState> {
 public:
  static constexpr const wchar_t* kType = L"sip-hybrid-on-air-state";
  JsonMsgSipHybridOnAirState() : TableMsg(kType) {}

  QuorvelCommon::IntercomAbonentRef QorAbonent;
  // Absent or not a text: OffAir; a name outside the table: OnAir.
  QuorvelCommon::EOnAirState HybridOnAirState = QuorvelCommon::EOnAirState::OffAir;

  static const JSON::FieldTable<JsonMsgSipHybridOnAirState>& Fields();
};

class JsonMsgSipAssistantCall final : public TableMsg<JsonMsgSipAssistantCall> {
 public:
  static constexpr const wchar_t* kType = L"sip-assistant-call";
  JsonMsgSipAssistantCall() : TableMsg(kType) {}

  QuorvelCommon::IntercomAbonentRef QorAbonent;
  std::wstring CalleeUri;

  static const JSON::FieldTable<JsonMsgSipAssistantCall>& Fields();
};

}  // namespace Network::Quorvel
