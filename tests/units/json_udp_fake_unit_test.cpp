// The acknowledged connection against the fake unit of tools/fake_unit, which implements the
// framing, acks, resends and reassembly apart from it: requests answered, split messages both
// ways, a lost ack, repeated datagrams, and a unit that answers from another socket.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "fake_unit.h"
#include "support/recording_json_receiver.h"
#include "support/units_fixture.h"
#include "support/wait_for.h"
#include "units/json_udp/json_udp_connect.h"
#include "units/messages/unit_description_msgs.h"
#include "units/messages/unit_msg_factory.h"
#include "units/messages/unit_requests.h"
#include "units/messages/unit_state_msgs.h"

namespace units_test {
namespace {

using namespace Network;
using namespace std::chrono_literals;
using fake_unit::UnitRecord;

// Runs the real connection against a fake unit on loopback. The unit takes whatever control port
// the system gives it, so StartUnit has to run before StartConnect, which reads that port for the
// default send address. The tests send to an unset SockAddr, meaning that default, and check the
// outcome from both ends: the receiver and the statistics on this side, the unit's records on the
// other.
class JsonUdpFakeUnitTest : public UnitsFixture {
 protected:
  ~JsonUdpFakeUnitTest() override {
    // The connection was given a plain pointer to _receiver, so it is stopped here, before the
    // unit goes and before the members are destroyed.
    _connect->Stop();
    _unit.reset();
  }

  void StartUnit(fake_unit::FakeUnitOptions options = {}) {
    // Address and port replace whatever the caller put in the options.
    options.address = "127.0.1.2";
    options.controlPort = 0;
    _unit = std::make_unique<fake_unit::FakeUnit>(options);
    _unit->Start();
  }
  void StartConnect(int64_t ackTimeoutMs = 300) {
    JsonUdpConnectParams params;
    params.Receiver = &_receiver;
    params.Factory = &UnitJsonMsgFactory();
    params.LocalAddr = _local;
    // The endpoint carries the port really bound, not the 0 that StartUnit asked for.
    params.DefaultSendAddr = ToSockAddr(_unit->ControlEndpoint());
    params.AckTimeoutMs = ackTimeoutMs;
    ASSERT_TRUE(_connect->Init(params).IsOk());
    ASSERT_TRUE(_connect->Start().IsOk());
  }
  // Received messages of the unit of `type`, repeats included when asked.
  size_t UnitReceived(const std::string& type, bool repeats) const {
    // A repeated datagram is recorded too, but marked as a duplicate: a request that reached the
    // unit twice counts 2 with repeats and 1 without.
    return _unit->Count([&](const UnitRecord& r) {
      return r.kind == UnitRecord::Kind::Received && r.Type() == type && (repeats || !r.duplicate);
    });
  }
  // Acks the unit received for message `id`.
  size_t AcksAtUnit(uint32_t id) const {
    // An ack that lacks the field reads as 0 here, so it cannot be counted for a nonzero id.
    return _unit->Count([id](const UnitRecord& r) {
      return r.kind == UnitRecord::Kind::Received && r.Type() == "ack" && r.message.value("ack_msg_id", 0u) == id;
    });
  }
  // For conditions on the unit's records, which can lag behind the receiver: a message may already
  // be delivered here while its ack is still on the way to the unit.
  bool WaitUntil(const std::function<bool()>& done) const { return test_support::WaitFor(done, 5s); }

  RecordingJsonReceiver _receiver;
  SockAddr _local = FreeLocalAddr();
  std::unique_ptr<fake_unit::FakeUnit> _unit;
  std::shared_ptr<JsonUdpConnect> _connect = JsonUdpConnect::Create(ComponentInfo{L"KestruneDevice.JsonUdpConnect"}, *_loop);
};

TEST_F(JsonUdpFakeUnitTest, ARequestIsAcknowledgedAndItsAnswerAcknowledgedBack) {
  fake_unit::FakeUnitOptions options;
  options.description.unitType = "KM480";
  options.description.inputs = 2;
  StartUnit(options);
  StartConnect();
  auto request = std::make_shared<JsonMsgGetDevInfo>();
  ASSERT_TRUE(_connect->Send(request, SockAddr()).IsOk());
  ASSERT_TRUE(_receiver.WaitForAcks(1));
  ASSERT_TRUE(_receiver.WaitForMessages(1));
  // The cast gives null when the factory built another type, so the assertion below has to come
  // before the fields are read.
  const auto* info = dynamic_cast<const JsonMsgDevInfo*>(_receiver.Messages()[0].message.get());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->UnitType, L"KM480");
  EXPECT_EQ(info->Inputs, 2u);
  EXPECT_EQ(info->RtpPort, _unit->RtpPort());
  EXPECT_EQ(_receiver.Messages()[0].from, ToSockAddr(_unit->ControlEndpoint()));
  EXPECT_TRUE(WaitUntil([&] { return AcksAtUnit(info->GetMsgId()) == 1; }));
  EXPECT_EQ(UnitReceived("get_dev_info", false), 1u);
}

TEST_F(JsonUdpFakeUnitTest, SplitMessagesArriveWholeInBothDirections) {
  StartUnit();
  StartConnect();
  std::vector<uint8_t> bytes(2600);
  // Mixing in the high byte makes the 256-byte blocks differ: byte 0 is 0, byte 256 is 1 and byte
  // 512 is 2. Parts joined in the wrong order would then not compare equal, which a plain
  // repeating count could hide.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i ^ (i >> 8));
  auto message = std::make_shared<JsonMsgGetState>();
  message->SetAttachment(bytes);
  ASSERT_TRUE(_connect->Send(message, SockAddr()).IsOk());
  auto whole = _unit->WaitForMessage("get_state", 2s);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->attachment, bytes);
  ASSERT_TRUE(_receiver.WaitForAcks(1));
  // The receiver hears of one acknowledged message, while the statistics count datagrams: the
  // leader and two parts make 3.
  EXPECT_EQ(_connect->GetStatistics().Acknowledged, 3u);

  // The unit's own split message: a leader and three parts.
  std::vector<uint8_t> back(3000, 0xA5);
  const uint32_t id = _unit->Send({{"msg", "get_time"}}, back);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(_receiver.WaitForMessages(2));  // the answer to get_state, then get_time
  const auto messages = _receiver.Messages();
  EXPECT_EQ(messages[0].message->GetType(), L"state");
  EXPECT_EQ(messages[1].message->GetMsgId(), id);
  EXPECT_EQ(messages[1].message->GetAttachment(), back);
  // One datagram for the state answer, one for the leader and three for the parts: 1 + 1 + 3 = 5.
  EXPECT_EQ(_connect->GetStatistics().Received, 5u);
}

TEST_F(JsonUdpFakeUnitTest, ALostAckIsMadeGoodByTheResendAndTheMessageDeliveredOnce) {
  fake_unit::FakeUnitOptions options;
  options.faults.dropAcks = {1};
  StartUnit(options);
  StartConnect();
  auto request = std::make_shared<JsonMsgGetBypass>();
  ASSERT_TRUE(_connect->Send(request, SockAddr()).IsOk());
  ASSERT_TRUE(_receiver.WaitForAcks(1));
  // The request reached the unit the first time and only the ack was lost, so one time-out and one
  // resend are enough.
  EXPECT_EQ(_connect->GetStatistics().Resent, 1u);
  EXPECT_TRUE(WaitUntil([&] { return UnitReceived("get_bypass", true) == 2; }));
  EXPECT_EQ(UnitReceived("get_bypass", false), 1u);
  // Answered once, as the unit handled it once.
  ASSERT_TRUE(_receiver.WaitForMessages(1));
  std::this_thread::sleep_for(100ms);  // real time: no second answer may come
  EXPECT_EQ(_receiver.Messages().size(), 1u);

  // The unit's datagrams twice each: every copy answered, the message passed on once.
  fake_unit::UnitFaults twice;
  // These faults start from the defaults, so no ack is dropped in this half.
  twice.duplicateSends = true;
  _unit->SetFaults(twice);
  const uint32_t id = _unit->SendBypass();
  ASSERT_TRUE(_receiver.WaitForMessages(2));
  // Both copies need an ack, since the sender cannot tell which one got through; the size check
  // below shows that the second copy was not delivered again.
  EXPECT_TRUE(WaitUntil([&] { return AcksAtUnit(id) == 2; }));
  std::this_thread::sleep_for(100ms);  // real time: no second delivery may come
  EXPECT_EQ(_receiver.Messages().size(), 2u);
  EXPECT_GE(_connect->GetStatistics().Duplicates, 1u);
}

TEST_F(JsonUdpFakeUnitTest, AnswersFromAnotherAddressAreDroppedAndFromAnotherPortTaken) {
  fake_unit::FakeUnitOptions options;
  options.faults.replyFrom = fake_unit::ReplyFrom::OtherAddress;
  options.otherAddress = "127.0.1.3";
  options.resendAfter = 50ms;  // its unacknowledged answer is given up soon
  StartUnit(options);
  // With 50 ms instead of 300, the three transmissions are given up after about 150 ms rather than
  // 900 ms.
  StartConnect(50);
  ASSERT_TRUE(_connect->Send(std::make_shared<JsonMsgGetState>(), SockAddr()).IsOk());
  ASSERT_TRUE(_receiver.WaitForErrors(1));
  EXPECT_EQ(_receiver.ErrorTexts()[0], L"Protocol error. No ack received");
  // Each of the three transmissions draws at least one datagram from the other address. The unit's
  // answer, sent from there as well, can add more, hence a lower bound.
  EXPECT_GE(_connect->GetStatistics().ForeignSenders, 3u);
  EXPECT_TRUE(_receiver.Messages().empty());

  fake_unit::UnitFaults otherPort;
  otherPort.replyFrom = fake_unit::ReplyFrom::OtherPort;
  _unit->SetFaults(otherPort);
  ASSERT_TRUE(_connect->Send(std::make_shared<JsonMsgGetState>(), SockAddr()).IsOk());
  ASSERT_TRUE(_receiver.WaitForAcks(1));
  ASSERT_TRUE(_receiver.WaitForMessages(1));
  EXPECT_EQ(_receiver.Messages()[0].message->GetType(), L"state");
  EXPECT_EQ(_receiver.Messages()[0].from.AddressToString(), L"127.0.1.2");
  // The sender is matched by address and not by port, and the message reports the port it really
  // came from.
  EXPECT_NE(_receiver.Messages()[0].from, ToSockAddr(_unit->ControlEndpoint()));
}

TEST_F(JsonUdpFakeUnitTest, AnAnswerBehindAHugeLeaderStillArrives) {
  fake_unit::FakeUnitOptions options;
  // The largest value an unsigned 32-bit number holds, announced as the attachment's size with no
  // such data behind it.
  options.faults.hugeLeaderAtt = 4294967295u;
  StartUnit(options);
  StartConnect();
  ASSERT_TRUE(_connect->Send(std::make_shared<JsonMsgGetInputs>(), SockAddr()).IsOk());
  ASSERT_TRUE(_receiver.WaitForMessages(1));
  EXPECT_EQ(_receiver.Messages()[0].message->GetType(), L"inputs");
  // Comparing the whole list requires exactly one error: the leader is refused once, and the real
  // answer behind it raises none.
  EXPECT_EQ(_receiver.ErrorTexts(), std::vector<std::wstring>{L"Bad message received"});
}

}  // namespace
}  // namespace units_test
