#pragma once
// Product messages in tests: a text received as a link receives it (the product factory, then the
// message's reader), and a message's text.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "links/json_msg/json_msg.h"
#include "protocol/messages/msg_factories.h"
#include "support/json_text.h"

namespace test_support {

// The message made of `text`, or null when the factory knows no such type or the message does
// not read.
inline std::unique_ptr<Network::JsonMsg> Receive(std::wstring_view text) {
  return Network::JsonMsg::CreateFromJson(Parse(text), &Network::Quorvel::JsonMsgFactory(), nullptr);
}

inline std::wstring Text(const Network::JsonMsg& message) {
  std::wstring text;
  EXPECT_TRUE(message.ToString(text).IsOk());
  return text;
}

// `text` received and written again; "unreadable" when it is not received.
inline std::wstring Reread(std::wstring_view text) {
  const std::unique_ptr<Network::JsonMsg> message = Receive(text);
  return message != nullptr ? Text(*message) : L"unreadable";
}

// A table case: a received text and what the message then writes ("unreadable" when dropped).
struct RereadCase {
  const wchar_t* received;
  const wchar_t* written;
};

inline void ExpectRereads(std::initializer_list<RereadCase> cases) {
  for (const RereadCase& c : cases) EXPECT_EQ(Reread(c.received), c.written) << c.received;
}

}  // namespace test_support
