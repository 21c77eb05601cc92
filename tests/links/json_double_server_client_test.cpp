// The double-server client against the fake pair: switching each server on and off, link states
// of both servers in one word, sends and pops per server, a server lost while the other goes on,
// new settings, and TLS on every link with one bad certificate failing alone.

#include <gtest/gtest.h>

#include "links/double_server/json_double_server_client_interface.h"
#include "links/json_msg/common_msgs.h"
#include "support/link_fixture.h"
#include "support/process_tls.h"

namespace Redundancy {
namespace {

using namespace std::chrono_literals;
using fake_servers::CertKind;
using fake_servers::LinkRecord;
using fake_servers::ServerId;
using links_test::ChanEvent;
using Network::JsonMsgChanEvent;
using Network::JsonMsgPing;

// Upper bound for each wait on network activity; a wait returns as soon as its condition holds, so
// a passing test seldom comes near it.
constexpr auto kWait = 10s;

class DoubleServerClientTest : public links_test::LinkFixture {
 protected:
  DoubleServerClientTest() : LinkFixture(false) {}
  // The client goes before the inherited loop it runs on and the inherited event recorder its
  // callback writes to.
  ~DoubleServerClientTest() override { _client.reset(); }

  void MakeClient() {
    JsonDoubleServerClientParams params;
    params.Name = L"Ingest";
    // These two values are read back through GetTimeouts in AServerThatIsOffTakesAndGivesNothing,
    // so change them together with that test.
    params.ReceiveTimeoutMs = 10000;
    params.SendTimeoutMs = 1000;
    params.LinkEventCallback = [this](RedundancyRole server, JsonMsgChanEvent event, uint32_t states) {
      // Records the states the callback was handed, not a fresh GetLinkStates(), so a test can
      // check what each event itself carried.
      _events.Add({static_cast<int>(server), event, states});
    };
    _client = IJsonDoubleServerClient::Create(*_loop, params);
  }

  // Needs MakeClient first. It leaves both servers off, so each test still has to call
  // ControlLinkToServer to get links.
  void Setup(const JsonDoubleServerLinkConfig& settings) {
    ErrInfo error = ERR_INFO("test");
    ASSERT_TRUE(_client->SetupConnections(error, settings).IsOk()) << error.GetText();
  }

  JsonDoubleServerLinkConfig AllFour(bool secure = false) const {
    return {{LinkTo("127.0.0.1", secure), LinkTo("127.0.0.2", secure)},
            {LinkTo("127.0.0.3", secure), LinkTo("127.0.0.4", secure)}};
  }

  // Compares the client's current word for exact equality and ignores the recorded events, so an
  // expected event may need a wait of its own. A holds bits 0 and 1, B bits 2 and 3: 3 is both
  // links of A, 12 both of B, 15 all four.
  bool WaitForLinkStates(uint32_t states) {
    return _events.WaitFor([&](const auto&) { return _client->GetLinkStates() == states; }, kWait);
  }

  std::shared_ptr<IJsonDoubleServerClient> _client;
};

TEST_F(DoubleServerClientTest, SwitchingOnAndOffAnswersWhetherTheStateChanged) {
  StartPair();
  MakeClient();
  Setup(AllFour());
  EXPECT_TRUE(_client->ControlLinkToServer(RedundancyRole::A, true));
  EXPECT_FALSE(_client->ControlLinkToServer(RedundancyRole::A, true));
  // Role 2 is neither A nor B and is refused with the same false as a switch that changes nothing.
  EXPECT_FALSE(_client->ControlLinkToServer(static_cast<RedundancyRole>(2), true));
  ASSERT_TRUE(WaitForLinkStates(3));
  EXPECT_TRUE(_client->ControlLinkToServer(RedundancyRole::A, false));
  EXPECT_FALSE(_client->ControlLinkToServer(RedundancyRole::A, false));
  // Read without a wait: the bits must be clear, and the event below recorded, by the time the
  // switch-off returns.
  EXPECT_EQ(_client->GetLinkStates(), 0u);
  // Switching off raised the last event, with A's links down.
  const ChanEvent last = _events.Events().back();
  EXPECT_EQ(last.server, 0);
  EXPECT_EQ(last.linkStates, 0u);
}

TEST_F(DoubleServerClientTest, LinkStatesPutAInTheLowBitsAndBAbove) {
  StartPair();
  MakeClient();
  // A has only its link 0 and B only its link 1, which gives 1 | (2 << 2) = 9. The empty
  // configurations must stay down.
  Setup({{LinkTo("127.0.0.1"), {}}, {{}, LinkTo("127.0.0.4")}});
  ASSERT_TRUE(_client->ControlLinkToServer(RedundancyRole::A, true));
  ASSERT_TRUE(_client->ControlLinkToServer(RedundancyRole::B, true));
  ASSERT_TRUE(WaitForLinkStates(9));
  // The word can reach 9 before the second callback has been recorded.
  ASSERT_TRUE(_events.WaitFor([](const auto& events) { return events.size() >= 2; }, kWait));
  for (const ChanEvent& event : _events.Events()) {
    EXPECT_EQ(event.event, JsonMsgChanEvent::ConnectionState);
    // An event carries its own server's two bits unshifted: B's link 1 arrives as 2, though it
    // counts as 8 in the client's word.
    EXPECT_EQ(event.linkStates, event.server == 0 ? 1u : 2u);
  }
  // A mask counts only the servers it selects.
  const struct {
    uint32_t mask;
    bool connected;
  } masks[] = {{0, false}, {1, true}, {2, false}, {3, true}, {8, true}, {4, false}, {9, true}, {5, false}, {15, true}};
  // Each server with a bit in the mask needs at least one selected link up. With the word at 9,
  // mask 3 passes on A's link 0 alone, while 5 fails although that link is up, because it also
  // selects B's link 0, which is down. Mask 0 selects no server and gives false.
  for (const auto& each : masks) EXPECT_EQ(_client->IsConnected(each.mask), each.connected) << each.mask;
}

TEST_F(DoubleServerClientTest, AServerThatIsOffTakesAndGivesNothing) {
  StartPair();
  MakeClient();
  Setup(AllFour());
  ASSERT_TRUE(_client->ControlLinkToServer(RedundancyRole::A, true));
  ASSERT_TRUE(WaitForLinkStates(3));
  EXPECT_FALSE(_client->Send(std::make_shared<JsonMsgPing>(), RedundancyRole::B));
  EXPECT_FALSE(_client->PopIncoming(RedundancyRole::B));
  // A server that is off answers with default timeouts, not with those given in MakeClient.
  EXPECT_EQ(_client->GetTimeouts(RedundancyRole::B), (Network::JsonTcpTimeouts{}));
  EXPECT_EQ(_client->GetTimeouts(RedundancyRole::A), (Network::JsonTcpTimeouts{10000, 1000}));
  _client->SetTimeouts(RedundancyRole::A, {20000, 2000});
  EXPECT_EQ(_client->GetTimeouts(RedundancyRole::A), (Network::JsonTcpTimeouts{20000, 2000}));
  // Connections are recorded too, so zero records means that B saw no link either, although its
  // addresses were configured.
  EXPECT_EQ(_pair->RecordCount(ServerId::B), 0u);
}

TEST_F(DoubleServerClientTest, LosingAServerClearsItsBitsWhileTheOtherGoesOn) {
  StartPair();
  MakeClient();
  Setup(AllFour());
  ASSERT_TRUE(_client->ControlLinkToServer(RedundancyRole::A, true));
  ASSERT_TRUE(_client->ControlLinkToServer(RedundancyRole::B, true));
  ASSERT_TRUE(WaitForLinkStates(15));
  _pair->GoDown(ServerId::A);
  ASSERT_TRUE(WaitForLinkStates(12));
  // The client may count a link as up before the server has taken it in, so wait for the server's
  // side before posting.
  ASSERT_TRUE(_pair->WaitForOpenLinks(ServerId::B, 2, kWait));

  const uint32_t id = _pair->Post(ServerId::B, {{"msg", "ping"}});
  ASSERT_TRUE(_events.WaitFor(
      [](const auto& events) {
        // The recorder also holds the connection events of both servers, so both the server and
        // the kind of event are checked.
        return std::any_of(events.begin(), events.end(), [](const ChanEvent& e) {
          return e.server == 1 && e.event == JsonMsgChanEvent::IncomingMessage;
        });
      },
      kWait));
  Network::JsonMsgPtr message = _client->PopIncoming(RedundancyRole::B);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetMsgId(), id);
  // Each server has its own queue: B's message must not show up under A.
  EXPECT_FALSE(_client->PopIncoming(RedundancyRole::A));

  auto ping = std::make_shared<JsonMsgPing>();
  EXPECT_TRUE(_client->Send(ping, RedundancyRole::B));
  EXPECT_TRUE(_pair->WaitFor(
      ServerId::B, [&](const LinkRecord& r) { return r.Type() == "ping" && r.message["msg_id"] == ping->GetMsgId(); },
      kWait));
}

TEST_F(DoubleServerClientTest, NewSettingsSwitchBothOffAndApplyAtTheNextSwitchOn) {
  StartPair();
  MakeClient();
  Setup({{LinkTo("127.0.0.1"), {}}, {}});
  ASSERT_TRUE(_client->ControlLinkToServer(RedundancyRole::A, true));
  ASSERT_TRUE(WaitForLinkStates(1));
  ASSERT_TRUE(_pair->WaitForOpenLinks(ServerId::A, 1, kWait));
  Setup({{LinkTo("127.0.0.2"), {}}, {}});
  // The new settings alone switched A off, before Setup returned.
  EXPECT_EQ(_client->GetLinkStates(), 0u);
  ASSERT_TRUE(_pair->WaitForOpenLinks(ServerId::A, 0, kWait));
  // The first connection is already among the records and would match the search below; starting
  // from this count leaves only what comes after the second switch-on.
  const size_t from = _pair->RecordCount(ServerId::A);
  ASSERT_TRUE(_client->ControlLinkToServer(RedundancyRole::A, true));
  ASSERT_TRUE(WaitForLinkStates(1));
  auto connected = _pair->WaitFor(
      ServerId::A, [](const LinkRecord& r) { return r.kind == LinkRecord::Kind::Connected; }, kWait, from);
  ASSERT_TRUE(connected);
  // The server numbers links by its own addresses, so the client's link 0 (state 1) appears here
  // as link 1.
  EXPECT_EQ(connected->link, 1) << "the link goes to the new address, A's second";
}

TEST_F(DoubleServerClientTest, TlsOnEveryLinkAndABadCertificateFailsAlone) {
  fake_servers::PairOptions options = PairOnLoopback(true);
  // B's third address presents an expired certificate.
  options.b.addresses.push_back("127.0.0.6");
  options.b.linkCerts = {CertKind::Good, CertKind::Good, CertKind::Expired};
  options.pki = net_test::ProcessTls::Get().Pki();
  StartPair(options);
  MakeClient();
  Setup(AllFour(true));
  ASSERT_TRUE(_client->ControlLinkToServer(RedundancyRole::A, true));
  ASSERT_TRUE(_client->ControlLinkToServer(RedundancyRole::B, true));
  ASSERT_TRUE(WaitForLinkStates(15));
  for (ServerId server : {ServerId::A, ServerId::B}) {
    for (const LinkRecord& record : _pair->Records(server)) EXPECT_NE(record.kind, LinkRecord::Kind::BadJson);
  }

  JsonDoubleServerLinkConfig settings = AllFour(true);
  settings.B.Link1 = LinkTo("127.0.0.6", true);
  Setup(settings);
  // Setup switched both servers off, so both must be switched on again.
  ASSERT_TRUE(_client->ControlLinkToServer(RedundancyRole::A, true));
  ASSERT_TRUE(_client->ControlLinkToServer(RedundancyRole::B, true));
  // 7 is 0111: both links of A and link 0 of B; the missing 8 is B's link 1, the one with the
  // expired certificate.
  ASSERT_TRUE(WaitForLinkStates(7));
  // The link fails at its handshake, with the reason in the log, and keeps trying alone.
  ASSERT_TRUE(Log().WaitForLines(L"server certificate check failed: certificate has expired", 1, kWait));
  ASSERT_TRUE(Log().WaitForLines(L"disconnected ID=Ingest.srvr.B.link.1", 1, kWait));
  // Checked again once the failure is logged: the earlier 7 could have been a moment when B's link
  // 1 was still connecting.
  EXPECT_EQ(_client->GetLinkStates(), 7u);
}

}  // namespace
}  // namespace Redundancy
