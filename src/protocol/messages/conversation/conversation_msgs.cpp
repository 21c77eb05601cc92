#include "protocol/messages/conversation/conversation_msgs.h"

#include <type_traits>
#include <vector>

#include "foundation/json/field_kinds.h"
#include "foundation/json/json_object_writer.h"

namespace Network::Quorvel {

namespace {

using QuorvelCommon::AbonentRefField;

// A list a peer must send as an array: another value throws `notArray`, the text the message
// fails with. Each element is read into a new record by its reader, whatever that reader answers;
// what the reader throws passes on and makes the message unreadable, and so does a list above
// the limit of every list read (JSON::ListTooLong, before any record is made).
template <typename T>
struct ArrayCodec {
  const char* notArray;

  void Write(JSON::Value& target, const std::vector<T>& items) const {
    JSON::SetArrayOf(target, items, [](JSON::Value& element, const T& item) { JSON::WriteRecord(item, element); });
  }
  bool Read(const JSON::Value& source, std::vector<T>& items) const {
    if (source.GetType() != JSON::ValueType::Array) throw JSON::Exception(notArray);
    items.clear();
    source.ForEachElement([&items](const JSON::Value& element) { (void)JSON::ReadRecord(items.emplace_back(), element); });
    return true;
  }
};

// The lists of these messages, held as they are or shared: what a reading fills (emptied, or a
// new list in place of a shared one) and what is written (none for a shared list not made yet).
template <typename T>
std::vector<T>& FreshList(std::vector<T>& list) {
  list.clear();
  return list;
}
template <typename T>
std::vector<T>& FreshList(std::shared_ptr<std::vector<T>>& list) {
  list = std::make_shared<std::vector<T>>();
  return *list;
}
template <typename T>
const std::vector<T>* ListItems(const std::vector<T>& list) {
  return &list;
}
template <typename T>
const std::vector<T>* ListItems(const std::shared_ptr<std::vector<T>>& list) {
  return list.get();
}

enum class WhenEmpty { Written, Omitted };

// A list under `key`: every reading starts it afresh and reads the key when present; written as
// an array (an absent list as an empty one) unless it is empty and `empty` omits it.
template <typename Msg, typename List>
JSON::FieldDef<Msg> ArrayField(std::wstring_view key, List Msg::*member, const char* notArray,
                               WhenEmpty empty = WhenEmpty::Written) {
  using T = typename std::remove_cvref_t<decltype(FreshList(std::declval<List&>()))>::value_type;
  const ArrayCodec<T> codec{notArray};
  JSON::FieldDef<Msg> field{
      key,
      [key, member, codec, empty](const Msg& message, JSON::Value& object) {
        const std::vector<T>* items = ListItems(message.*member);
        if (empty == WhenEmpty::Omitted && (items == nullptr || items->empty())) return;
        codec.Write(object[key], items != nullptr ? *items : std::vector<T>());
      },
      [member, codec](Msg& message, const JSON::Value* source) {
        std::vector<T>& items = FreshList(message.*member);
        return source == nullptr || codec.Read(*source, items);
      }};
  // A log text takes one record's tree at a time.
  field.stream = [key, member, empty](const Msg& message, JSON::ObjectWriter& out) {
    static const std::vector<T> kNone;
    const std::vector<T>* items = ListItems(message.*member);
    if (empty == WhenEmpty::Omitted && (items == nullptr || items->empty())) return;
    JSON::StreamList(out, key, items != nullptr ? *items : kNone,
                     [](JSON::Value& element, const T& item) { JSON::WriteRecord(item, element); });
  };
  return field;
}

}  // namespace

const JSON::FieldTable<OffPartnerInfo>& OffPartnerInfo::Fields() {
  static const JSON::FieldTable<OffPartnerInfo> table{
      JSON::RequireObject<OffPartnerInfo>(),
      JSON::Field(L"ConnectionId", &OffPartnerInfo::ConnectionId),
      AbonentRefField(L"PartnerRef", &OffPartnerInfo::PartnerRef),
  };
  return table;
}

const JSON::FieldTable<JsonMsgReqConversationsList>& JsonMsgReqConversationsList::Fields() {
  static const JSON::FieldTable<JsonMsgReqConversationsList> table{
      AbonentRefField(L"Abonent", &JsonMsgReqConversationsList::Abonent),
  };
  return table;
}

const JSON::FieldTable<JsonMsgConversationsList>& JsonMsgConversationsList::Fields() {
  using M = JsonMsgConversationsList;
  static const JSON::FieldTable<M> table{
      AbonentRefField(L"Abonent", &M::Abonent),
      ArrayField(L"Conversations", &M::Conversations, "wrong 'conversations-list' message!"),
  };
  return table;
}

const JSON::FieldTable<JsonMsgConversationsListUpdate>& JsonMsgConversationsListUpdate::Fields() {
  using M = JsonMsgConversationsListUpdate;
  static const JSON::FieldTable<M> table{
      ArrayField(L"DeletedConversations", &M::DeletedConversations, "wrong 'conversations-list-update' message!"),
  };
  return table;
}

const JSON::FieldTable<JsonMsgAggrPartnerInfoList>& JsonMsgAggrPartnerInfoList::Fields() {
  using M = JsonMsgAggrPartnerInfoList;
  static const JSON::FieldTable<M> table{
      ArrayField(L"PartnerInfos", &M::PartnerInfos, "wrong 'aggr-partner-info-list' message!"),
  };
  return table;
}

const JSON::FieldTable<JsonMsgReqAggrPartnerInfoList>& JsonMsgReqAggrPartnerInfoList::Fields() {
  using M = JsonMsgReqAggrPartnerInfoList;
  static const JSON::FieldTable<M> table{
      ArrayField(L"QueriedAbonents", &M::QueriedAbonents, "JsonMsgReqAggrPartnerInfoList::Deserialize() error",
                 WhenEmpty::Omitted),
  };
  return table;
}

const JSON::FieldTable<JsonMsgOffPartnerRequest>& JsonMsgOffPartnerRequest::Fields() {
  using M = JsonMsgOffPartnerRequest;
  static const JSON::FieldTable<M> table{
      JSON::EmbeddedFields<M, OffPartnerInfo>(),
      AbonentRefField(L"SelfRef", &M::SelfRef),
  };
  return table;
}

const JSON::FieldTable<JsonMsgOffPartnersRequest>& JsonMsgOffPartnersRequest::Fields() {
  using M = JsonMsgOffPartnersRequest;
  static const JSON::FieldTable<M> table{
      AbonentRefField(L"SelfRef", &M::SelfRef),
      JSON::ListField(L"PartnerInfos", &M::PartnerInfos),
  };
  return table;
}

}  // namespace Network::Quorvel
