// Every list a message reads holds at most JSON::kMaxListElements elements: a message with a
// list one longer, at any depth, is refused whole with its reason in the debug log; one at the
// limit is read whole. One case per way the catalogue reads a list.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "foundation/json/json_value.h"
#include "support/counting_debug_log.h"
#include "support/message_text.h"

namespace {

struct ListCase {
  const wchar_t* before;   // the message's text up to the list
  const wchar_t* element;  // one element; '#' stands for its index
  const wchar_t* after;    // the rest of the text
  const wchar_t* path;     // where the written message holds the list ("" for a list not written back)
};

std::wstring Message(const ListCase& c, size_t count) {
  std::wstring text = c.before;
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) text += L',';
    for (const wchar_t* p = c.element; *p != 0; ++p) {
      if (*p == L'#') {
        text += std::to_wstring(i);
      } else {
        text += *p;
      }
    }
  }
  return text + c.after;
}

// The value at a '/'-separated path of keys and indexes.
const JSON::Value& At(const JSON::Value& root, std::wstring_view path) {
  const JSON::Value* value = &root;
  while (!path.empty()) {
    const size_t end = path.find(L'/');
    const std::wstring segment(path.substr(0, end));
    if (!segment.empty() && segment.find_first_not_of(L"0123456789") == std::wstring::npos) {
      value = &value->At(std::stoul(segment));
    } else {
      value = &value->GetMember(segment);
    }
    path = end == std::wstring_view::npos ? std::wstring_view() : path.substr(end + 1);
  }
  return *value;
}

TEST(ListLimitTest, AListAboveTheLimitRefusesTheMessageAndOneAtTheLimitIsReadWhole) {
  const ListCase cases[] = {
      {LR"({"msg":"conversations-list","msg_id":1,"Conversations":[)", L"{}", L"]}", L"Conversations"},
      {LR"({"msg":"conversations-list-update","msg_id":1,"DeletedConversations":[)", L"{}", L"]}",
       L"DeletedConversations"},
      {LR"({"msg":"aggr-partner-info-list","msg_id":1,"PartnerInfos":[)", L"{}", L"]}", L"PartnerInfos"},
      {LR"({"msg":"req-aggr-partner-info-list","msg_id":1,"QueriedAbonents":[)", L"{}", L"]}", L"QueriedAbonents"},
      {LR"({"msg":"off-partners-request","msg_id":1,"PartnerInfos":[)", L"{}", L"]}", L"PartnerInfos"},
      {LR"({"msg":"intercom-gui-actions","msg_id":1,"Actions":[)", L"{}", L"]}", L"Actions"},
      {LR"({"msg":"intercom-gui-action","msg_id":1,"Slot":{"SlotType":"Slot","Slots":[)", L"#", L"]}}",
       L"Slot/Slots"},
      {LR"({"msg":"commutator-action","msg_id":1,"AbonentsRowStates":[)", L"{}", L"]}", L"AbonentsRowStates"},
      {LR"({"msg":"commutator-action","msg_id":1,"AbonentSlotStates":[)", L"{}", L"]}", L"AbonentSlotStates"},
      {LR"({"msg":"commutator-action","msg_id":1,"BlockedAbonents":[)", LR"({"Source":{},"Destination":{}})", L"]}",
       L"BlockedAbonents"},
      {LR"({"msg":"commutator-action","msg_id":1,"AbonentsRowStates":[{"Pages":[)", L"{}", L"]}]}",
       L"AbonentsRowStates/0/Pages"},
      // The lists inside a conversation.
      {LR"({"msg":"conversations-list","msg_id":1,"Conversations":[{"SipNumbers":[)", L"{}", L"]}]}",
       L"Conversations/0/SipNumbers"},
      {LR"({"msg":"conversations-list","msg_id":1,"Conversations":[{"PageSlot":{"SlotType":"Slot","Slots":[)", L"#",
       L"]}}]}", L"Conversations/0/PageSlot/Slots"},
      {LR"({"msg":"conversations-list","msg_id":1,"Conversations":[{"GroupParticipantsInfos":[)",
       LR"({"Id":"#","Info":{"IcomState":{}}})", L"]}]}", L"Conversations/0/GroupParticipantsInfos"},
      {LR"({"msg":"conversations-list","msg_id":1,"Conversations":[{"SpecialAbilities":[[)", LR"("")", L"]]}]}", L""},
  };
  ScopedCountingDebugLog log;
  const std::wstring reason = L"a list of " + std::to_wstring(JSON::kMaxListElements + 1) +
                              L" elements is above the limit of " + std::to_wstring(JSON::kMaxListElements);
  for (const ListCase& c : cases) {
    const std::wstring whole = Message(c, JSON::kMaxListElements);
    const std::unique_ptr<Network::JsonMsg> read = test_support::Receive(whole);
    ASSERT_NE(read, nullptr) << c.before;
    if (*c.path != 0) {
      EXPECT_EQ(At(test_support::Parse(test_support::Text(*read)), c.path).ArraySize(), JSON::kMaxListElements)
          << c.before;
    }

    log.Log().Clear();
    EXPECT_EQ(test_support::Receive(Message(c, JSON::kMaxListElements + 1)), nullptr) << c.before;
    EXPECT_EQ(log.Log().CountContaining(reason), 1u) << c.before;
  }
}

}  // namespace
