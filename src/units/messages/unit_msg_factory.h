#pragma once
// The message factory of the unit connections and discovery: the 21 unit message types by their
// exact "msg" text. The common types ("ack", "attach", "ping" ...) are made before it is asked.

#include "links/json_msg/json_msg_factory_table.h"

namespace Network {

// The unit catalogue, in the order the types are compared.
const JsonMsgFactoryTable& UnitJsonMsgFactory();

}  // namespace Network
