#pragma once
// How the server message controller gets its links client: the double-server client of the
// redundant pair in the program; tests hand in one that records what it is asked.

#include <functional>
#include <memory>

#include "links/double_server/json_double_server_client_interface.h"

namespace QorIngest {

// Makes the links client on a socket loop, which outlives it; null when none can be made.
using ServerLinksFactory = std::function<std::shared_ptr<Redundancy::IJsonDoubleServerClient>(
    Network::INetManager& loop, const Redundancy::JsonDoubleServerClientParams& params)>;

}  // namespace QorIngest
