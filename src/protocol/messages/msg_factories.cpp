/*
 * Defines the two tables that tie a message's type text to the class made for it. The core table
 * knows four basic messages, while the product table covers the full set. They overlap in text but
 * not always in class: "login" gives JsonMsgBasicLogin from the first and JsonMsgLogin from the
 * second, so the caller's choice of table decides which members are read. Both are built once, on
 * first use.
 */
#include "protocol/messages/msg_factories.h"

#include "protocol/messages/audio_stream/audio_stream_msgs.h"
#include "protocol/messages/conversation/conversation_msgs.h"
#include "protocol/messages/core_login_msg.h"
#include "protocol/messages/core_setup_msg.h"
#include "protocol/messages/core_state_msgs.h"
#include "protocol/messages/dect/dect_msgs.h"
#include "protocol/messages/device_service/device_service_msgs.h"
#include "protocol/messages/intercom/intercom_msgs.h"
#include "protocol/messages/panel/panel_msgs.h"
#include "protocol/messages/product_msgs.h"
#include "protocol/messages/sip/sip_msgs.h"
#include "protocol/messages/trunk/trunk_msgs.h"

namespace Network::Quorvel {

using Entry = JsonMsgFactoryTable::Entry;

// Because the function is qualified with Core, names in its body are looked up in that namespace
// first; this is why JsonMsgServerMode needs no prefix here but does in the product table.
const JsonMsgFactoryTable& Core::JsonMsgFactoryQuorvelCore() {
  static const JsonMsgFactoryTable factory{
      Entry::Of<JsonMsgBasicLogin>(L"login"),
      Entry::Of<JsonMsgBasicConnect>(L"connect"),
      Entry::Of<JsonMsgBasicSetup>(L"setup"),
      Entry::Of<JsonMsgServerMode>(L"server_mode"),
  };
  return factory;
}

// Each type's entry, by its own type text.
template <typename T>
constexpr Entry Of() {
  // Taking the text from the class keeps table and message in step: Of<JsonMsgReset>() registers
  // L"reset", the same text its constructor passes to the base. A class without kType does not
  // compile here.
  return Entry::Of<T>(T::kType);
}

const JsonMsgFactoryTable& JsonMsgFactory() {
  // A new message class needs a line here before this table can make it; defining the class and
  // its kType is not enough. The first five entries spell out their text, so a change of type text
  // in one of those classes must be repeated here, while the entries made by Of follow kType by
  // themselves. The server mode class is the one shared with the core table; login, connect and
  // setup use the product's own classes.
  static const JsonMsgFactoryTable factory{
      Entry::Of<JsonMsgLogin>(L"login"),
      Entry::Of<Core::JsonMsgServerMode>(L"server_mode"),
      Entry::Of<Core::JsonMsgConnectState>(L"connections_state"),
      Entry::Of<JsonMsgConnect>(L"connect"),
      Entry::Of<JsonMsgSetup>(L"setup"),
      Of<JsonMsgSetRtpEndpoint>(),
      Of<JsonMsgDeleteAllRegistrations>(),
      Of<JsonMsgDeleteRegistrationById>(),
      Of<JsonMsgReqConversationsList>(),
      Of<JsonMsgConversationsList>(),
      Of<JsonMsgConversationsListUpdate>(),
      Of<JsonMsgIntercomGuiAction>(),
      Of<JsonMsgIntercomGuiActions>(),
      Of<JsonMsgAggrPartnerInfoList>(),
      Of<JsonMsgReqAggrPartnerInfoList>(),
      Of<JsonMsgReqMakeSipCall>(),
      Of<JsonMsgSipAriConnectionState>(),
      Of<JsonMsgSipAssistantCall>(),
      Of<JsonMsgSipStatusList>(),
      Of<JsonMsgSipSessionInfoList>(),
      Of<JsonMsgAbonentSipSessionInfo>(),
      Of<JsonMsgMakeSipCall>(),
      Of<JsonMsgSendDTMF>(),
      Of<JsonMsgSipAbonentHangup>(),
      Of<JsonMsgSipError>(),
      Of<JsonMsgReqAbonentSipSessionInfo>(),
      Of<JsonMsgReqSipAbonentHangup>(),
      Of<JsonMsgAudioLogin>(),
      Of<JsonMsgVuLogin>(),
      Of<JsonMsgAudioConnect>(),
      Of<JsonMsgButtonEvent>(),
      Of<JsonMsgScreen>(),
      Of<JsonMsgLed>(),
      Of<JsonMsgPartnerInfoList>(),
      Of<JsonMsgStatistics>(),
      Of<JsonMsgDectUnitPresence>(),
      Of<JsonMsgDectRegistrationMode>(),
      Of<JsonMsgDectUnitButtonEvent>(),
      Of<JsonMsgDectPartnerInfoList>(),
      Of<JsonMsgDectAbonentOwnName>(),
      Of<JsonMsgDectAbonentRoamingParam>(),
      Of<JsonMsgReset>(),
      Of<JsonMsgBootloader>(),
      Of<JsonMsgSipHybridOnAirState>(),
      Of<JsonMsgDectUnregistration>(),
      Of<JsonMsgCommutatorAction>(),
      Of<JsonMsgReqTrunkProxyConnections>(),
      Of<JsonMsgTrunkProxyConnections>(),
      Of<JsonMsgTrunkProxyConnectionsUpdate>(),
      Of<JsonMsgReqTrunkConfig>(),
      Of<JsonMsgTrunkConfig>(),
      Of<JsonMsgCreateIntercomConnection>(),
      Of<JsonMsgRemoveIntercomConnection>(),
      Of<JsonMsgIntercomDeviceSettings>(),
      Of<JsonMsgUserAuthorization>(),
      Of<JsonMsgOffPartnerRequest>(),
      Of<JsonMsgOffPartnersRequest>(),
      Of<JsonMsgRestNotificationsReady>(),
  };
  return factory;
}

}  // namespace Network::Quorvel
