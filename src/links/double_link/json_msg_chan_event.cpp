/*
 * Maps channel events to their names and back; both directions read the one constant table, so an
 * event without a row there has no name and cannot be parsed from text.
 */
#include "links/double_link/json_msg_chan_event.h"

#include "foundation/text/enum_name_table.h"

namespace Network {
namespace {

constexpr auto kEventNames = MakeEnumNameTable<JsonMsgChanEvent>({
    {JsonMsgChanEvent::Nothing, L"Nothing"},
    {JsonMsgChanEvent::ConnectionState, L"ConnectionState"},
    {JsonMsgChanEvent::IncomingMessage, L"IncomingMessage"},
});

}  // namespace

std::wstring_view JsonMsgChanEventToText(JsonMsgChanEvent event) noexcept { return kEventNames.NameOf(event); }

JsonMsgChanEvent JsonMsgChanEventFromText(std::wstring_view text) noexcept { return kEventNames.ValueOf(text); }

}  // namespace Network
