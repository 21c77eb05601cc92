// The panel events and the easy-serializable field kinds they are built of: each received text
// and what the message then writes, every kind's reading, and copies that write their own values.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "protocol/messages/panel/panel_msgs.h"
#include "support/message_text.h"

namespace {

using namespace Network::Quorvel;
using test_support::Parse;
using test_support::Text;

// Each pair is a received text and the text written after reading it. Colours keep their low 8
// bits, so 300 becomes 44 (300 - 256), yet a negative colour reads 0, while the button's action
// turns -1 into 4294967295. A device_id that is not a string is left out when written, and a led
// message without msg_id is refused.
TEST(PanelMsgsTest, ReceivedAndWrittenAgain) {
  test_support::ExpectRereads({
      {LR"({"msg":"led","msg_id":1,"led_id":3000000000,"red":300,"green":-1,"blue":"7"})",
       LR"({"blue":0,"green":0,"led_id":3000000000,"msg":"led","msg_id":1,"red":44})"},
      {LR"({"msg":"screen","msg_id":2,"screen_id":1,"x":2,"y":3,"width":70000,"height":40,"device_id":5})",
       LR"({"height":40,"msg":"screen","msg_id":2,"screen_id":1,"width":70000,"x":2,"y":3})"},
      {LR"({"msg":"screen","msg_id":2,"device_id":"panel"})",
       LR"({"device_id":"panel","height":0,"msg":"screen","msg_id":2,"screen_id":0,"width":0,"x":0,"y":0})"},
      // Button ids read signed: one above 2147483647 reads 0.
      {LR"({"msg":"btn","msg_id":3,"btn_id":3000000000,"direction_id":2,"action":-1})",
       LR"({"action":4294967295,"btn_id":0,"direction_id":2,"msg":"btn","msg_id":3})"},
      {LR"({"msg":"btn","msg_id":3,"btn_id":4294967295,"device_id":"d"})",
       LR"({"action":0,"btn_id":0,"device_id":"d","direction_id":0,"msg":"btn","msg_id":3})"},
      {LR"({"msg":"partner-info-list","msg_id":4,"intercom_self_state":3,"intercom_partner_state":1.5})",
       LR"({"intercom_partner_state":0,"intercom_self_state":3,"msg":"partner-info-list","msg_id":4})"},
      {LR"({"msg":"led"})", L"unreadable"},
  });
}

// The kinds no panel message of this program uses, in a message of their own.
class KindsMsg final : public EasySerializableMsgBase<KindsMsg> {
 public:
  KindsMsg() : EasySerializableMsgBase(L"kinds") {}

  // The starting values are neither empty nor zero, so the cases can tell a member that reading
  // resets from one it leaves alone.
  std::wstring Text = L"t";
  uint16_t Short = 1;
  EasyNumber Number = int32_t{1};

  static const JSON::FieldTable<KindsMsg>& Fields() {
    // Built once, on the first call, and shared by the instances. The rows name members by
    // pointer-to-member, not by the address of one object's field.
    static const JSON::FieldTable<KindsMsg> table{
        EasyField(L"text", &KindsMsg::Text),
        EasyField(L"short", &KindsMsg::Short),
        EasyField(L"number", &KindsMsg::Number),
    };
    return table;
  }
};

TEST(PanelMsgsTest, EveryKindReadsByItsRule) {
  struct Case {
    const wchar_t* members;
    std::wstring text;
    uint16_t shortValue;
    EasyNumber number;
  };
  // With no members given, the text and the short are reset while the number keeps its 1. 70000
  // wraps to 4464, but -1 gives 0 and not 65535. A whole number is held as int32_t and a fraction
  // as float, and the comparison checks the form as well as the value.
  const Case cases[] = {
      {LR"("text":"a","short":70000,"number":-7)", L"a", 70000 & 0xFFFF, int32_t{-7}},
      {LR"("text":5,"short":-1,"number":0.25)", L"", 0, 0.25f},
      {LR"("number":3000000000)", L"", 0, int32_t{1}},  // outside both forms: kept
      {LR"("number":"2")", L"", 0, int32_t{1}},
      {L"", L"", 0, int32_t{1}},
  };
  for (const Case& c : cases) {
    KindsMsg message;
    std::wstring text = L"{\"msg_id\":1";
    // The comma goes in only when members follow; otherwise the last case would be invalid JSON.
    if (*c.members != L'\0') text += L"," + std::wstring(c.members);
    ASSERT_TRUE(message.Deserialize(Parse(text + L"}")).IsOk()) << c.members;
    EXPECT_EQ(message.Text, c.text) << c.members;
    EXPECT_EQ(message.Short, c.shortValue) << c.members;
    EXPECT_EQ(message.Number, c.number) << c.members;
  }
  KindsMsg written;
  written.Number = 0.5f;
  // 0.5 is exact in a float, and the comma in the pattern shows that no further digits follow it.
  EXPECT_NE(Text(written).find(L"\"number\":0.5,"), std::wstring::npos) << Text(written);
}

// The original's red changes after each copy is taken: the copy must keep 1, the assigned one 2
// and the original 3. A field table tied to one object's address would write the wrong message's
// values here.
TEST(PanelMsgsTest, ACopiedOrMovedMessageWritesItsOwnValues) {
  JsonMsgLed original;
  original.LedId = 7;
  original.Red = 1;
  JsonMsgLed copy = original;
  original.Red = 2;
  JsonMsgLed assigned;
  assigned = original;
  original.Red = 3;
  const std::wstring copyText = Text(copy);
  EXPECT_NE(copyText.find(L"\"red\":1"), std::wstring::npos) << copyText;
  EXPECT_NE(Text(assigned).find(L"\"red\":2"), std::wstring::npos);

  JsonMsgLed moved = std::move(copy);
  moved.Green = 9;
  // The id is asked of the message because this test never sets one.
  EXPECT_EQ(Text(moved), L"{\"blue\":0,\"green\":9,\"led_id\":7,\"msg\":\"led\",\"msg_id\":" +
                             std::to_wstring(moved.GetMsgId()) + L",\"red\":1}");
  EXPECT_NE(Text(original).find(L"\"red\":3"), std::wstring::npos);
  EXPECT_EQ(moved.GetMsgId(), original.GetMsgId()) << "a copy is the same message";
}

}  // namespace
