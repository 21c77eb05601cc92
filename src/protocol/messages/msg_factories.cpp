#include "protocol/messages/msg_factories.h"

#include "protocol/messages/core_login_msg.h"
#include "protocol/messages/core_setup_msg.h"
#include "protocol/messages/core_state_msgs.h"
#include "protocol/messages/product_msgs.h"

namespace Network::Quorvel {

using Entry = JsonMsgFactoryTable::Entry;

const JsonMsgFactoryTable& Core::JsonMsgFactoryQuorvelCore() {
  static const JsonMsgFactoryTable factory{
      Entry::Of<JsonMsgBasicLogin>(L"login"),
      Entry::Of<JsonMsgBasicConnect>(L"connect"),
      Entry::Of<JsonMsgBasicSetup>(L"setup"),
      Entry::Of<JsonMsgServerMode>(L"server_mode"),
  };
  return factory;
}

const JsonMsgFactoryTable& JsonMsgFactory() {
  static const JsonMsgFactoryTable factory{
      Entry::Of<JsonMsgLogin>(L"login"),
      Entry::Of<Core::JsonMsgServerMode>(L"server_mode"),
      Entry::Of<Core::JsonMsgConnectState>(L"connections_state"),
      Entry::Of<JsonMsgConnect>(L"connect"),
      Entry::Of<JsonMsgSetup>(L"setup"),
  };
  return factory;
}

}  // namespace Network::Quorvel
