/*
 * Pairs three message types with the rule that decides whether a newer message may replace a
 * waiting one; connect and setup share a rule based on SetupSupersedes.
 */
#include "ingest/server/server_state_messages.h"

#include "ingest/server/setup_state_update.h"
#include "protocol/messages/core_login_msg.h"
#include "protocol/messages/core_setup_msg.h"
#include "protocol/messages/core_state_msgs.h"

namespace QorIngest {
namespace {

using Network::Quorvel::Core::JsonMsgBasicConnect;
using Network::Quorvel::Core::JsonMsgBasicSetup;
using Network::Quorvel::Core::JsonMsgServerMode;

// A connect is also a JsonMsgBasicSetup, so the casts accept either type on either side. If one
// cast gives null the answer is false, and the waiting message is kept.
bool SetUpKeysSupersede(const Network::JsonMsg& newer, const Network::JsonMsg& waiting) {
  const auto* newerSetup = dynamic_cast<const JsonMsgBasicSetup*>(&newer);
  const auto* waitingSetup = dynamic_cast<const JsonMsgBasicSetup*>(&waiting);
  return newerSetup != nullptr && waitingSetup != nullptr && SetupSupersedes(*newerSetup, *waitingSetup);
}

}  // namespace

std::vector<Network::StateMessageType> ServerStateMessages() {
  return {{JsonMsgServerMode::kType, [](const Network::JsonMsg&, const Network::JsonMsg&) { return true; }},
          {JsonMsgBasicConnect::kType, SetUpKeysSupersede},
          {JsonMsgBasicSetup::kType, SetUpKeysSupersede}};
}

}  // namespace QorIngest
