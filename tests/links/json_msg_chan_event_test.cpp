// The names of the channel events, both ways.

#include <gtest/gtest.h>

#include "links/double_link/json_msg_chan_event.h"

namespace Network {
namespace {

TEST(JsonMsgChanEventTest, NamesBothWays) {
  const struct {
    JsonMsgChanEvent event;
    const wchar_t* name;
  } cases[] = {{JsonMsgChanEvent::Nothing, L"Nothing"},
               {JsonMsgChanEvent::ConnectionState, L"ConnectionState"},
               {JsonMsgChanEvent::IncomingMessage, L"IncomingMessage"}};
  for (const auto& each : cases) {
    EXPECT_EQ(JsonMsgChanEventToText(each.event), each.name);
    EXPECT_EQ(JsonMsgChanEventFromText(each.name), each.event);
  }
  // 3 is one past the last named event; a value without a name gives an empty text.
  EXPECT_EQ(JsonMsgChanEventToText(static_cast<JsonMsgChanEvent>(3)), L"");
  // Names are matched with their case. An unknown name reads as Nothing, so a caller can't tell it
  // from the text "Nothing" itself.
  EXPECT_EQ(JsonMsgChanEventFromText(L"connectionstate"), JsonMsgChanEvent::Nothing);
}

}  // namespace
}  // namespace Network
