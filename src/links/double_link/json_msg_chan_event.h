#pragma once
// What a two-link client tells its owner: a link came up or went down, or a message is queued.

#include <cstdint>
#include <string_view>

namespace Network {

enum class JsonMsgChanEvent : int32_t { Nothing = 0, ConnectionState = 1, IncomingMessage = 2 };

// "Nothing", "ConnectionState", "IncomingMessage"; empty for any other value.
std::wstring_view JsonMsgChanEventToText(JsonMsgChanEvent event) noexcept;
// The event of an exactly equal name; Nothing for any other text.
JsonMsgChanEvent JsonMsgChanEventFromText(std::wstring_view text) noexcept;

}  // namespace Network
