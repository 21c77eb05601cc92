#pragma once
// The servers' messages that carry the state the brain follows, as the server links keep them
// while they wait for the brain (Network::StateMessageType): none is lost to a flood of other
// messages, and a newer one replaces a waiting one only where handling the newer alone leaves
// the state as handling both would. A "server_mode" names the active server whole; a "setup"
// sets only the values it holds, and so do the set-up keys of a "connect" beside the active
// server, sample rate and RTP port it always holds.

#include <vector>

#include "links/double_link/json_double_tcp_client_interface.h"

namespace QorIngest {

std::vector<Network::StateMessageType> ServerStateMessages();

}  // namespace QorIngest
