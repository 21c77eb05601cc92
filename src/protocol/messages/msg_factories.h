#pragma once
// The message factories of the server protocol: the core one, which the ingest does not use, and
// the product one, which its server links use for every type that is not a common message.

#include "links/json_msg/json_msg_factory_table.h"

namespace Network::Quorvel {

namespace Core {
// "login", "connect", "setup" and "server_mode" as core messages.
const JsonMsgFactoryTable& JsonMsgFactoryQuorvelCore();
}  // namespace Core

// The product messages: "login", "server_mode", "connections_state", "connect", "setup"; the
// rest of the catalogue joins this table.
const JsonMsgFactoryTable& JsonMsgFactory();

}  // namespace Network::Quorvel
