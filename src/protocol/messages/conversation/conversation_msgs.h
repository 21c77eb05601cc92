#pragma once
// The conversation family: an abonent's conversations asked for and told (in full or as an
// update), the aggregated states of its partners asked for and told, and requests to switch
// partners off. Field tables. The lists a peer must send as arrays fail the message with their
// own text when they are not, and a conversation or partner that its reader cannot take makes
// the message unreadable.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json/field_table.h"
#include "links/json_msg/table_msg.h"
#include "protocol/messages/intercom/intercom_gui_action.h"
#include "protocol/product_records/abonent_ref.h"
#include "protocol/product_records/intercom/abonent_info.h"
#include "protocol/product_records/intercom/conversation_info.h"

namespace Network::Quorvel {

// A partner connection to switch off. A list of them ends at an element that is not an object.
struct OffPartnerInfo : JSON::TableRecord<OffPartnerInfo> {
  std::wstring ConnectionId;
  QuorvelCommon::IntercomAbonentRef PartnerRef;  // cleared when absent

  bool operator==(const OffPartnerInfo&) const = default;
  static const JSON::FieldTable<OffPartnerInfo>& Fields();
};

class JsonMsgReqConversationsList final : public TableMsg<JsonMsgReqConversationsList> {
 public:
  static constexpr const wchar_t* kType = L"req-conversations-list";
  JsonMsgReqConversationsList() : TableMsg(kType) {}

  QuorvelCommon::IntercomAbonentRef Abonent;

  static const JSON::FieldTable<JsonMsgReqConversationsList>& Fields();
};

using ConversationList = std::vector<QuorvelCommon::ConversationInfo>;

// The lists are shared with whoever holds them; a message that has been read holds lists (empty
// when their keys are absent), a new one none, which it writes as empty.
class JsonMsgConversationsList : public TableMsg<JsonMsgConversationsList> {
 public:
  static constexpr const wchar_t* kType = L"conversations-list";
  explicit JsonMsgConversationsList(std::wstring type = kType) : TableMsg(std::move(type)) {}

  QuorvelCommon::IntercomAbonentRef Abonent;
  std::shared_ptr<ConversationList> Conversations;  // not an array: "wrong 'conversations-list' message!"

  static const JSON::FieldTable<JsonMsgConversationsList>& Fields();
};

class JsonMsgConversationsListUpdate final
    : public TableMsg<JsonMsgConversationsListUpdate, JsonMsgConversationsList> {
 public:
  static constexpr const wchar_t* kType = L"conversations-list-update";
  JsonMsgConversationsListUpdate() : TableMsg(kType) {}

  // Not an array: "wrong 'conversations-list-update' message!".
  std::shared_ptr<std::vector<QuorvelCommon::IntercomAbonentRef>> DeletedConversations;

  static const JSON::FieldTable<JsonMsgConversationsListUpdate>& Fields();
};

class JsonMsgAggrPartnerInfoList final : public TableMsg<JsonMsgAggrPartnerInfoList> {
 public:
  static constexpr const wchar_t* kType = L"aggr-partner-info-list";
  JsonMsgAggrPartnerInfoList() : TableMsg(kType) {}

  // Not an array: "wrong 'aggr-partner-info-list' message!".
  std::vector<QuorvelCommon::AggrPartnerInfo> PartnerInfos;

  static const JSON::FieldTable<JsonMsgAggrPartnerInfoList>& Fields();
};

class JsonMsgReqAggrPartnerInfoList final : public TableMsg<JsonMsgReqAggrPartnerInfoList> {
 public:
  static constexpr const wchar_t* kType = L"req-aggr-partner-info-list";
  JsonMsgReqAggrPartnerInfoList() : TableMsg(kType) {}

  // Written only when not empty. Not an array: "JsonMsgReqAggrPartnerInfoList::Deserialize() error".
  std::vector<QuorvelCommon::IntercomAbonentRef> QueriedAbonents;

  static const JSON::FieldTable<JsonMsgReqAggrPartnerInfoList>& Fields();
};

// One partner to switch off, its keys at the message's top level, and who asks.
class JsonMsgOffPartnerRequest final : public TableMsg<JsonMsgOffPartnerRequest>,
                                       public Km5xxDeviceStateNotify,
                                       public OffPartnerInfo {
 public:
  static constexpr const wchar_t* kType = L"off-partner-request";
  JsonMsgOffPartnerRequest() : TableMsg(kType) {}

  QuorvelCommon::IntercomAbonentRef SelfRef;

  static const JSON::FieldTable<JsonMsgOffPartnerRequest>& Fields();
};

class JsonMsgOffPartnersRequest final : public TableMsg<JsonMsgOffPartnersRequest> {
 public:
  static constexpr const wchar_t* kType = L"off-partners-request";
  JsonMsgOffPartnersRequest() : TableMsg(kType) {}

  QuorvelCommon::IntercomAbonentRef SelfRef;
  std::vector<OffPartnerInfo> PartnerInfos;  // read as far as the elements are objects

  static const JSON::FieldTable<JsonMsgOffPartnersRequest>& Fields();
};

}  // namespace Network::Quorvel
