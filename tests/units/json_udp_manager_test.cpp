// The JSON datagram endpoint on real UDP sockets over loopback, with a raw socket as its peer:
// one message per datagram each way, the errors of a send that cannot go out, and received
// datagrams that are no message.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/debug_log/debug_log_interface.h"
#include "links/json_msg/common_msgs.h"
#include "support/recording_json_receiver.h"
#include "support/units_fixture.h"
#include "unit_datagram.h"
#include "units/json_udp/json_udp_manager.h"
#include "units/messages/unit_msg_factory.h"
#include "units/messages/unit_requests.h"

namespace units_test {
namespace {

using namespace Network;
using namespace std::chrono_literals;

// Puts the manager between a recording receiver and a raw socket that knows nothing of it. Heard
// decodes what the manager sent, and SendToManager writes a datagram by hand, so a test can also
// send text that no message class would produce. Params are adjusted by the test before Start,
// which passes them to Init.
class JsonUdpManagerTest : public UnitsFixture {
 protected:
  // The receiver goes first: a socket callback may hold the manager beyond its last reference.
  ~JsonUdpManagerTest() override { _manager->Stop(); }

  // DefaultSendAddr stays unset here. A test that sends to an empty SockAddr must set it first, or
  // the send fails with "Bad send address".
  JsonUdpManagerParams Params() {
    JsonUdpManagerParams params;
    params.Receiver = &_receiver;
    params.Factory = &UnitJsonMsgFactory();
    params.LocalAddr = _local;
    return params;
  }
  void Start(const JsonUdpManagerParams& params) {
    ASSERT_TRUE(_manager->Init(params).IsOk());
    ASSERT_TRUE(_manager->Start().IsOk());
  }
  // The next datagram the peer hears, as a message; fails the test when none comes.
  nlohmann::json Heard(const fake_unit::UdpEndpoint& peer) {
    const auto datagram = peer.Receive(2s);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. The failure is recorded and null JSON goes back to the caller.
    EXPECT_TRUE(datagram.has_value());
    if (!datagram) return nullptr;
    const auto decoded = fake_unit::DecodeDatagram(datagram->bytes.data(), datagram->bytes.size());
    EXPECT_TRUE(decoded.has_value());
    return decoded ? decoded->message : nullptr;
  }
  void SendToManager(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // On the wire the text ends with a NUL, which the string's iterators leave out.
    bytes.push_back(0);
    ASSERT_TRUE(_peer.SendTo(ToEndpoint(_local), bytes));
  }

  RecordingJsonReceiver _receiver;
  fake_unit::UdpEndpoint _peer{"127.0.0.1", 0};
  SockAddr _local = FreeLocalAddr();
  std::shared_ptr<JsonUdpManager> _manager = JsonUdpManager::Create(ComponentInfo{}, *_loop);
};

TEST_F(JsonUdpManagerTest, SendsOneMessagePerDatagramToTheDefaultOrTheGivenAddress) {
  fake_unit::UdpEndpoint other("127.0.0.1", 0);
  JsonUdpManagerParams params = Params();
  params.DefaultSendAddr = ToSockAddr(_peer.Local());
  Start(params);
  auto message = std::make_shared<JsonMsgGetDevInfo>();
  ASSERT_TRUE(_manager->SendDirect(message, SockAddr()).IsOk());
  const nlohmann::json heard = Heard(_peer);
  EXPECT_EQ(heard["msg"], "get_dev_info");
  EXPECT_EQ(heard["msg_id"], message->GetMsgId());
  EXPECT_FALSE(heard.contains("req"));
  // OnAck follows every send that went out, on the sending thread.
  ASSERT_EQ(_receiver.Acks().size(), 1u);
  EXPECT_EQ(_receiver.Acks()[0], message);

  ASSERT_TRUE(_manager->SendDirect(std::make_shared<JsonMsgGetState>(), ToSockAddr(other.Local())).IsOk());
  EXPECT_EQ(Heard(other)["msg"], "get_state");
  // An address given with the send replaces the default for that send; the default peer hears
  // nothing.
  EXPECT_FALSE(_peer.Receive(50ms).has_value());

  // The new default holds for the next send of the running manager, with no new Init or Start.
  ASSERT_TRUE(_manager->SetDefaultSendAddr(ToSockAddr(other.Local())).IsOk());
  EXPECT_EQ(_manager->GetDefaultSendAddr(), ToSockAddr(other.Local()));
  EXPECT_EQ(_manager->GetLocalAddr(), _local);
  ASSERT_TRUE(_manager->SendDirect(std::make_shared<JsonMsgGetInputs>(), SockAddr()).IsOk());
  EXPECT_EQ(Heard(other)["msg"], "get_inputs");
}

TEST_F(JsonUdpManagerTest, SendsThatCannotGoOutSayWhyAndSendNothing) {
  auto message = std::make_shared<JsonMsgGetDevInfo>();
  // A valid address is given, so the missing socket is the only reason left for the failure.
  const ErrInfo unstarted = _manager->SendDirect(message, ToSockAddr(_peer.Local()));
  EXPECT_EQ(unstarted.GetErrorText(), L"Bad socket");

  Start(Params());
  // Now the socket exists, but neither the call nor the parameters name a destination.
  const ErrInfo nowhere = _manager->SendDirect(message, SockAddr());
  EXPECT_EQ(nowhere.GetErrorText(), L"Bad send address");

  // 1473 bytes: the text, its NUL and an attachment one byte too long ("att" keeps four digits).
  message->SetAttachment(std::vector<uint8_t>(1000, 0x5A));
  Packet probe;
  ASSERT_TRUE(message->ToPacket(probe, false, 0).IsOk());
  // The probe shows how much the text and NUL add to the attachment. If it measured 1060 bytes,
  // they would take 60, and 1472 - 60 = 1412 bytes would fit. Both 1000 and 1412 have four digits,
  // so the text keeps its length when the attachment grows.
  const size_t fits = 1000 + 1472 - probe.GetSize();
  message->SetAttachment(std::vector<uint8_t>(fits + 1, 0x5A));
  const ErrInfo tooLong = _manager->SendDirect(message, ToSockAddr(_peer.Local()));
  EXPECT_EQ(tooLong.GetErrorText(), L"Can not deserialize msg. Packet too small");
  // The same message one byte shorter must pass, which pins the limit from both sides.
  message->SetAttachment(std::vector<uint8_t>(fits, 0x5A));
  ASSERT_TRUE(_manager->SendDirect(message, ToSockAddr(_peer.Local())).IsOk());
  const auto whole = _peer.Receive(2s);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->bytes.size(), 1472u);
  EXPECT_FALSE(_peer.Receive(50ms).has_value());

  _manager->Stop();
  EXPECT_FALSE(_manager->IsStarted());
  // After Stop a send fails just as it did before the first Start.
  EXPECT_EQ(_manager->SendDirect(message, ToSockAddr(_peer.Local())).GetErrorText(), L"Bad socket");
  // Of the five sends in this test only the one of exactly 1472 bytes went out, so there is one
  // OnAck; the refused ones report through their return value alone.
  EXPECT_EQ(_receiver.Acks().size(), 1u);
}

TEST_F(JsonUdpManagerTest, ADatagramThatIsNoMessageIsOneErrorAndTheNextMessageArrives) {
  Start(Params());
  // Three datagrams that are refused at different points: text that is not JSON, a dev_info the
  // manager does not accept, and a type name that does not exist. The valid get_time comes last,
  // to show that none of them stops the receiving.
  SendToManager("garbage");
  SendToManager(R"({"msg":"dev_info","msg_id":9,"unit_type":"KM210","hardware":1,"firmware":1,"software":1,)"
                R"("audio_protocol":1,"control_protocol":1,"rtp_port":6000,"inputs":1,"outputs":1})");
  SendToManager(R"({"msg":"no_such_type","msg_id":10})");
  SendToManager(R"({"msg":"get_time","msg_id":11})");
  ASSERT_TRUE(_receiver.WaitForMessages(1));
  ASSERT_TRUE(_receiver.WaitForErrors(3));
  const auto errors = _receiver.Errors();
  ASSERT_EQ(errors.size(), 3u);
  for (const auto& error : errors) {
    EXPECT_EQ(error.text, L"Bad message received");
    // The method name is compared as text, so renaming the handler or reporting the error from
    // elsewhere breaks this test.
    EXPECT_EQ(error.method, "Network::JsonUdpManager::OnDatagramReceived");
  }
  const auto messages = _receiver.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message->GetType(), L"get_time");
  EXPECT_EQ(messages[0].message->GetMsgId(), 11u);
  EXPECT_EQ(messages[0].from, ToSockAddr(_peer.Local()));
  // The sender is found both beside the message and inside it, and the two must agree.
  EXPECT_EQ(messages[0].message->GetSender(), ToSockAddr(_peer.Local()));
}

TEST_F(JsonUdpManagerTest, MessageLinesAtLevelFourCarryTheNameAddressTypeAndText) {
  _log.Log().SetLoggingLevel(4);
  JsonUdpManagerParams params = Params();
  params.DefaultSendAddr = ToSockAddr(_peer.Local());
  Start(params);
  auto message = std::make_shared<JsonMsgGetBypass>();
  // A fixed id makes the whole logged text predictable.
  message->SetMsgId(77);
  ASSERT_TRUE(_manager->SendDirect(message, SockAddr()).IsOk());
  const std::wstring peer = ToSockAddr(_peer.Local()).ToString();
  // The raw string starts after its own opening parenthesis, so the first ")" in it is text: it
  // closes the one opened before the peer's address.
  EXPECT_TRUE(_log.Log().HasLine(L"JsonUdpManager: MSG: -> (" + peer + LR"() get_bypass : {"msg":"get_bypass","msg_id":77})"));
  SendToManager(R"({"msg":"get_time","msg_id":12})");
  ASSERT_TRUE(_receiver.WaitForMessages(1));
  // There is no wait for the line itself, so it has to be written before the receiver is told of
  // the message.
  EXPECT_TRUE(_log.Log().HasLine(L"JsonUdpManager: MSG: <- (" + peer + LR"() get_time : {"msg":"get_time","msg_id":12})"));

  // Below level 4 nothing is written; a named component writes its own name.
  _log.Log().Clear();
  _log.Log().SetLoggingLevel(3);
  ASSERT_TRUE(_manager->SendDirect(message, SockAddr()).IsOk());
  EXPECT_EQ(_log.Log().CountContaining(L"MSG:"), 0u);
  _log.Log().SetLoggingLevel(4);
  auto named = JsonUdpManager::Create(ComponentInfo{L"KestruneDevice.JsonUdpConnect"}, *_loop);
  // The first manager still holds _local, and a second bind to it would make Start fail.
  params.LocalAddr = FreeLocalAddr();
  ASSERT_TRUE(named->Init(params).IsOk());
  ASSERT_TRUE(named->Start().IsOk());
  ASSERT_TRUE(named->SendDirect(message, SockAddr()).IsOk());
  EXPECT_EQ(_log.Log().CountContaining(L"KestruneDevice.JsonUdpConnect: MSG: -> ("), 1u);
}

// Declines every send and remembers what it was asked, so a test can tell a send the filter
// stopped from one that never reached it.
class RefusingFilter final : public IJsonUdpSendFilter {
 public:
  bool AllowSend(IJsonUdpManager* source, const JsonMsgPtr&, const SockAddr& destination) override {
    ++asked;
    lastSource = source;
    lastDestination = destination;
    return false;
  }
  int asked = 0;
  IJsonUdpManager* lastSource = nullptr;
  SockAddr lastDestination;
};

TEST_F(JsonUdpManagerTest, ASendFilterThatDeclinesMakesASendASilentSuccess) {
  _log.Log().SetLoggingLevel(4);
  RefusingFilter filter;
  JsonUdpManagerParams params = Params();
  params.SendFilter = &filter;
  params.DefaultSendAddr = ToSockAddr(_peer.Local());
  Start(params);
  EXPECT_TRUE(_manager->SendDirect(std::make_shared<JsonMsgGetState>(), SockAddr()).IsOk());
  EXPECT_EQ(filter.asked, 1);
  EXPECT_EQ(filter.lastSource, _manager.get());
  // The filter sees the destination as the caller passed it: still unset, although a default
  // address exists.
  EXPECT_FALSE(filter.lastDestination.IsSet());
  // Success is returned, yet nothing that marks a real send follows: no OnAck, no line at level 4
  // and no datagram. A caller that needs to know whether the message left must go by OnAck.
  EXPECT_TRUE(_receiver.Acks().empty());
  EXPECT_EQ(_log.Log().CountContaining(L"MSG:"), 0u);
  EXPECT_FALSE(_peer.Receive(50ms).has_value());
}

TEST_F(JsonUdpManagerTest, StartAgainClosesTheFirstSocketAndAPortInUseFailsStart) {
  Start(Params());
  ASSERT_TRUE(_manager->Start().IsOk());  // the same port: only possible once the first socket closed
  EXPECT_TRUE(_manager->IsStarted());
  auto second = JsonUdpManager::Create(ComponentInfo{}, *_loop);
  // The same parameters mean the same local port, which _manager is holding.
  ASSERT_TRUE(second->Init(Params()).IsOk());
  const ErrInfo taken = second->Start();
  EXPECT_FALSE(taken.IsOk());
  EXPECT_FALSE(second->IsStarted());
  // The first manager must still receive after its own restart and after the failed Start of the
  // second.
  SendToManager(R"({"msg":"get_time","msg_id":13})");
  EXPECT_TRUE(_receiver.WaitForMessages(1));
}

TEST_F(JsonUdpManagerTest, BoundToPortZeroItReportsThePortItGotAndAnswersArriveThere) {
  JsonUdpManagerParams params = Params();
  // With port 0 the system picks a free port at bind time, so the real one is known only after
  // Start.
  params.LocalAddr = SockAddr(L"127.0.0.1", 0);
  params.DefaultSendAddr = ToSockAddr(_peer.Local());
  EXPECT_EQ(_manager->GetLocalAddr().GetPort(), 0);  // not started: the parameters' address
  Start(params);
  const SockAddr local = _manager->GetLocalAddr();
  EXPECT_EQ(local.AddressToString(), L"127.0.0.1");
  ASSERT_NE(local.GetPort(), 0);
  // What the peer hears comes from that address, and what it sends there is heard.
  ASSERT_TRUE(_manager->SendDirect(std::make_shared<JsonMsgGetDevInfo>(), SockAddr()).IsOk());
  const auto datagram = _peer.Receive(2s);
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(ToSockAddr(datagram->from), local);
  const std::string text = R"({"msg":"get_time","msg_id":14})";
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  // SendToManager is no use here, as it sends to _local, where this manager is not bound.
  ASSERT_TRUE(_peer.SendTo(ToEndpoint(local), bytes));
  EXPECT_TRUE(_receiver.WaitForMessages(1));
  _manager->Stop();
  // The port went with the socket, so the address from the parameters is reported again. A caller
  // that needs the real port must read it while the manager runs.
  EXPECT_EQ(_manager->GetLocalAddr().GetPort(), 0);
}

}  // namespace
}  // namespace units_test
