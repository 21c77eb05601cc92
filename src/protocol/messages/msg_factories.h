#pragma once
// The message factories of the server protocol: the core one, which the ingest does not use, and
// the product one, which its server links use for every type that is not a common message.

#include "links/json_msg/json_msg_factory_table.h"

namespace Network::Quorvel {

namespace Core {
// "login", "connect", "setup" and "server_mode" as core messages.
const JsonMsgFactoryTable& JsonMsgFactoryQuorvelCore();
}  // namespace Core

// The product catalogue, the 58 types that servers exchange with panels, gateways, trunks,
// desktop clients and audio peers: "login", "server_mode", "connections_state", "connect" and
// "setup" as product messages, then the SIP, DECT, trunk, panel, intercom connection,
// conversation, audio-stream and device-service families.
const JsonMsgFactoryTable& JsonMsgFactory();

}  // namespace Network::Quorvel
