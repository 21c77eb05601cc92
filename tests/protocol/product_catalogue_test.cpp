// The product catalogue: the factory makes each of the 58 types as its class, in a fixed order,
// and a filled message of each type comes back from its own text.

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/utf8.h"
#include "media/impl/library_init_term.h"
#include "protocol/messages/audio_stream/audio_stream_msgs.h"
#include "protocol/messages/conversation/conversation_msgs.h"
#include "protocol/messages/core_state_msgs.h"
#include "protocol/messages/dect/dect_msgs.h"
#include "protocol/messages/device_service/device_service_msgs.h"
#include "protocol/messages/intercom/intercom_msgs.h"
#include "protocol/messages/panel/panel_msgs.h"
#include "protocol/messages/product_msgs.h"
#include "protocol/messages/sip/sip_msgs.h"
#include "protocol/messages/trunk/trunk_msgs.h"
#include "support/message_text.h"
#include "support/product_catalogue_samples.h"

namespace {

using namespace Network::Quorvel;
using Network::JsonMsg;

// The pointer form of dynamic_cast gives null on a mismatch instead of throwing. It also succeeds
// for classes derived from T, which the checks on conversations-list-update and sip-error rely on.
template <typename T>
bool Is(const JsonMsg& message) {
  return dynamic_cast<const T*>(&message) != nullptr;
}

// A type name with a check for its class. The plain function pointer lets rows for unrelated
// classes sit in one array.
struct CatalogueEntry {
  const wchar_t* type;
  bool (*is)(const JsonMsg&);
};

// The position of a row matters: row i is compared with entry i of the factory and with sample i
// of kCatalogueSamples. A new type therefore needs the same place in the factory, here and in the
// samples, or every later row fails too.
const CatalogueEntry kCatalogue[] = {
    {L"login", &Is<JsonMsgLogin>},
    {L"server_mode", &Is<Core::JsonMsgServerMode>},
    {L"connections_state", &Is<Core::JsonMsgConnectState>},
    {L"connect", &Is<JsonMsgConnect>},
    {L"setup", &Is<JsonMsgSetup>},
    {L"set-rtp-endpoint", &Is<JsonMsgSetRtpEndpoint>},
    {L"delete-all-registration", &Is<JsonMsgDeleteAllRegistrations>},
    {L"delete-registration-by-id", &Is<JsonMsgDeleteRegistrationById>},
    {L"req-conversations-list", &Is<JsonMsgReqConversationsList>},
    {L"conversations-list", &Is<JsonMsgConversationsList>},
    {L"conversations-list-update", &Is<JsonMsgConversationsListUpdate>},
    {L"intercom-gui-action", &Is<JsonMsgIntercomGuiAction>},
    {L"intercom-gui-actions", &Is<JsonMsgIntercomGuiActions>},
    {L"aggr-partner-info-list", &Is<JsonMsgAggrPartnerInfoList>},
    {L"req-aggr-partner-info-list", &Is<JsonMsgReqAggrPartnerInfoList>},
    {L"req-make-sip-call", &Is<JsonMsgReqMakeSipCall>},
    {L"sip-ari-connection", &Is<JsonMsgSipAriConnectionState>},
    {L"sip-assistant-call", &Is<JsonMsgSipAssistantCall>},
    {L"sip-status-list", &Is<JsonMsgSipStatusList>},
    {L"sip-session-info-list", &Is<JsonMsgSipSessionInfoList>},
    {L"abonent-sip-session-info", &Is<JsonMsgAbonentSipSessionInfo>},
    {L"make-sip-call", &Is<JsonMsgMakeSipCall>},
    {L"send-dtmf-req", &Is<JsonMsgSendDTMF>},
    {L"hangup-sip-calls", &Is<JsonMsgSipAbonentHangup>},
    {L"sip-error", &Is<JsonMsgSipError>},
    {L"req-abonent-sip-session-info", &Is<JsonMsgReqAbonentSipSessionInfo>},
    {L"req-hangup-sip-calls", &Is<JsonMsgReqSipAbonentHangup>},
    {L"audio-login", &Is<JsonMsgAudioLogin>},
    {L"vu-login", &Is<JsonMsgVuLogin>},
    {L"audio-connect", &Is<JsonMsgAudioConnect>},
    {L"btn", &Is<JsonMsgButtonEvent>},
    {L"screen", &Is<JsonMsgScreen>},
    {L"led", &Is<JsonMsgLed>},
    {L"partner-info-list", &Is<JsonMsgPartnerInfoList>},
    {L"statistics", &Is<JsonMsgStatistics>},
    {L"dect-unit-presence", &Is<JsonMsgDectUnitPresence>},
    {L"dect-registration-mode-change", &Is<JsonMsgDectRegistrationMode>},
    {L"dect-unit-call-state", &Is<JsonMsgDectUnitButtonEvent>},
    {L"dect-partner-info-list", &Is<JsonMsgDectPartnerInfoList>},
    {L"dect-abonent-own-name", &Is<JsonMsgDectAbonentOwnName>},
    {L"dect-abonent-roaming-parameters", &Is<JsonMsgDectAbonentRoamingParam>},
    {L"reset", &Is<JsonMsgReset>},
    {L"bootloader", &Is<JsonMsgBootloader>},
    {L"sip-hybrid-on-air-state", &Is<JsonMsgSipHybridOnAirState>},
    {L"dect-unregistration", &Is<JsonMsgDectUnregistration>},
    {L"commutator-action", &Is<JsonMsgCommutatorAction>},
    {L"req-trunk-prx-connections", &Is<JsonMsgReqTrunkProxyConnections>},
    {L"trunk-prx-connections", &Is<JsonMsgTrunkProxyConnections>},
    {L"trunk-prx-connections-update", &Is<JsonMsgTrunkProxyConnectionsUpdate>},
    {L"req-trunk-config", &Is<JsonMsgReqTrunkConfig>},
    {L"trunk-config", &Is<JsonMsgTrunkConfig>},
    {L"create-icom-connection", &Is<JsonMsgCreateIntercomConnection>},
    {L"remove-icom-connection", &Is<JsonMsgRemoveIntercomConnection>},
    {L"intercom-device-settings", &Is<JsonMsgIntercomDeviceSettings>},
    {L"user-authorization", &Is<JsonMsgUserAuthorization>},
    {L"off-partner-request", &Is<JsonMsgOffPartnerRequest>},
    {L"off-partners-request", &Is<JsonMsgOffPartnersRequest>},
    {L"rest-notifications-ready", &Is<JsonMsgRestNotificationsReady>},
};

TEST(ProductCatalogueTest, TheFactoryMakesEachTypeAsItsClassInOrder) {
  const auto& entries = JsonMsgFactory().Entries();
  // Checked before the loop and fatal, because the loop indexes kCatalogue by the factory's count
  // and would run past its end if the factory had more entries.
  ASSERT_EQ(entries.size(), std::size(kCatalogue));
  for (size_t i = 0; i < entries.size(); ++i) {
    const CatalogueEntry& expected = kCatalogue[i];
    EXPECT_EQ(entries[i].type, expected.type) << i;
    // The message is made by name, not through the entry, so this also covers the lookup. An entry
    // in the right place whose name finds another class fails on the last check of the loop.
    const auto message = JsonMsgFactory().Create(expected.type);
    ASSERT_NE(message, nullptr) << expected.type;
    EXPECT_EQ(message->GetType(), expected.type);
    EXPECT_TRUE(expected.is(*message)) << expected.type;
  }
  // The update has a row and class of its own above; here it must also pass as a
  // conversations-list, so that code handling the list can take either. The next line asks the
  // same of sip-error and the general error message.
  EXPECT_TRUE(Is<JsonMsgConversationsList>(*JsonMsgFactory().Create(L"conversations-list-update")));
  EXPECT_TRUE(Is<Network::JsonMsgError>(*JsonMsgFactory().Create(L"sip-error")));
  // Names must match exactly: a trailing space, other letter case or a shortened name makes
  // nothing. The plain "error" is not a type of this factory either, although sip-error is built
  // on that class.
  for (const wchar_t* type : {L"dect-unit-call-state ", L"BTN", L"error", L"dect-unit-call"}) {
    EXPECT_EQ(JsonMsgFactory().Create(type), nullptr) << type;
  }
}

// Sends each sample through reading and writing and compares the whole text, so a key that is
// lost, renamed or added shows up as a difference.
TEST(ProductCatalogueTest, FilledMessagesComeBackFromTheirOwnText) {
  const media::impl::LibraryInitTerm library;
  // Fatal for the same reason as in the test above: the loop walks both arrays with one index.
  ASSERT_EQ(std::size(test_support::kCatalogueSamples), std::size(kCatalogue));
  for (size_t i = 0; i < std::size(kCatalogue); ++i) {
    const test_support::CatalogueSample& sample = test_support::kCatalogueSamples[i];
    // Names the sample in each failure below, including those whose own output is only two long
    // texts.
    SCOPED_TRACE(std::string(sample.type));
    EXPECT_EQ(Utf8ToWide(sample.type), kCatalogue[i].type);
    const std::wstring text = Utf8ToWide(sample.text);
    // An empty written field means the sample must come back exactly as it was received. It is
    // filled only where the written text differs from the received one.
    const std::wstring written = sample.written.empty() ? text : Utf8ToWide(sample.written);
    EXPECT_EQ(test_support::Reread(text), written);
    if (sample.written.empty()) continue;
    // The conversations' abilities are written under a key their reader does not read.
    const std::wstring again = test_support::Reread(written);
    EXPECT_NE(written.find(L"\"SelfSpecialAbilities\""), std::wstring::npos);
    // "SpecialAbilities" is also the tail of "SelfSpecialAbilities", so this one search rules out
    // both keys.
    EXPECT_EQ(again.find(L"SpecialAbilities"), std::wstring::npos) << WideToUtf8(again);
  }
}

}  // namespace
