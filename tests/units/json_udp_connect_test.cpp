// The acknowledged connection on real UDP sockets over loopback: attachment parts and their
// reassembly, the immediate "ack", the duplicate filter, the unexpected-ack counter, and what a
// hostile or careless peer cannot do: declare a huge attachment, slip a part into another
// sender's message, answer for a unit from another address, or flood the queues. Raw sockets
// play the unit; a second connection plays the receiving side where both ends are ours.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "links/json_msg/common_msgs.h"
#include "platform/sockets/socket_faults.h"
#include "support/connect_fixture.h"
#include "support/peak_memory.h"
#include "support/wait_for.h"
#include "units/messages/unit_requests.h"

namespace units_test {
namespace {

using namespace Network;
using namespace std::chrono_literals;

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

class JsonUdpConnectTest : public ConnectFixture {};

TEST_F(JsonUdpConnectTest, InitWithManagerParametersIsRefused) {
  const ErrInfo refused = _connect->Init(JsonUdpManagerParams());
  EXPECT_EQ(refused.GetErrorText(), L"Method not available");
  EXPECT_STREQ(refused.GetMethod(), "Network::IJsonUdpConnect::Init");
}

TEST_F(JsonUdpConnectTest, AttachmentsAboveThePartSizeTravelAsLeaderAndPartsAndArriveWhole) {
  // The far end is a second connection, bound where the raw peer's messages would go.
  RecordingJsonReceiver farReceiver;
  auto far = JsonUdpConnect::Create(ComponentInfo{L"Far"}, *_loop);
  JsonUdpConnectParams farParams = Params();
  farParams.Receiver = &farReceiver;
  farParams.LocalAddr = FreeLocalAddr();
  farParams.DefaultSendAddr = _local;
  ASSERT_TRUE(far->Init(farParams).IsOk());
  ASSERT_TRUE(far->Start().IsOk());
  JsonUdpConnectParams params = Params();
  params.DefaultSendAddr = farParams.LocalAddr;
  Start(params);

  uint32_t datagrams = 0;
  for (const auto& [size, expected] : std::vector<std::pair<size_t, uint32_t>>{{1300, 1}, {1301, 3}, {2600, 3}, {0, 1}}) {
    auto message = std::make_shared<JsonMsgGetTime>();
    const std::vector<uint8_t> bytes = Pattern(size);
    message->SetAttachment(bytes);
    const size_t acks = _receiver.Acks().size();
    const size_t arrived = farReceiver.Messages().size();
    ASSERT_TRUE(_connect->Send(message, SockAddr()).IsOk());
    ASSERT_TRUE(_receiver.WaitForAcks(acks + 1)) << size;
    ASSERT_TRUE(farReceiver.WaitForMessages(arrived + 1)) << size;
    datagrams += expected;
    EXPECT_EQ(far->GetStatistics().Received, datagrams) << size;
    EXPECT_EQ(_connect->GetStatistics().Acknowledged, datagrams) << size;
    EXPECT_EQ(_receiver.Acks().back(), message);
    const JsonMsgPtr whole = farReceiver.Messages().back().message;
    EXPECT_EQ(whole->GetMsgId(), message->GetMsgId());
    EXPECT_EQ(whole->GetAttachment(), bytes) << size;
    EXPECT_EQ(whole->GetAttachmentCount(), size);
  }
  std::this_thread::sleep_for(50ms);  // real time: nothing further may arrive
  EXPECT_EQ(_receiver.Acks().size(), 4u);
  EXPECT_EQ(farReceiver.Messages().size(), 4u);
  far->Stop();
}

TEST_F(JsonUdpConnectTest, TheLeaderAnnouncesTheLengthAndThePartsCarryItInOrder) {
  Start(Params());
  auto message = std::make_shared<JsonMsgGetTime>();
  message->SetAttachment(Pattern(1301));
  ASSERT_TRUE(_connect->Send(message, SockAddr()).IsOk());
  auto leader = _peer.Receive();
  ASSERT_TRUE(leader.has_value());
  EXPECT_EQ(leader->Id(), message->GetMsgId());
  EXPECT_EQ(leader->datagram.declared, 1301u);
  EXPECT_TRUE(leader->datagram.attachment.empty());
  ASSERT_TRUE(_peer.Ack(Connection(), leader->Id()));
  std::vector<uint8_t> joined;
  for (uint64_t part = 0; part < 2; ++part) {
    auto heard = _peer.Receive();
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(heard->Type(), "attach");
    EXPECT_EQ(heard->Message()["leader_id"], message->GetMsgId());
    EXPECT_EQ(heard->Message()["seg_count"], 2);
    EXPECT_EQ(heard->Message()["seg_number"], part);
    joined.insert(joined.end(), heard->datagram.attachment.begin(), heard->datagram.attachment.end());
    EXPECT_TRUE(_receiver.Acks().empty());
    ASSERT_TRUE(_peer.Ack(Connection(), heard->Id()));
  }
  EXPECT_EQ(joined, Pattern(1301));
  ASSERT_TRUE(_receiver.WaitForAcks(1));
  EXPECT_EQ(_receiver.Acks()[0], message);
}

TEST_F(JsonUdpConnectTest, EveryMessageIsAnsweredAtOnceAndARepeatFromTheSameSenderPassedOnOnce) {
  Start(Params());
  RawUnitPeer otherPort("127.0.0.1");
  const nlohmann::json state{{"msg", "get_state"}, {"msg_id", 41}};
  // The same message twice (the unit resends after a lost ack), then from another port.
  ASSERT_TRUE(_peer.Send(Connection(), state));
  ASSERT_TRUE(_peer.Send(Connection(), state));
  for (int answer = 0; answer < 2; ++answer) {
    auto ack = _peer.Receive();
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->Type(), "ack");
    EXPECT_EQ(ack->Message()["ack_msg_id"], 41);
  }
  ASSERT_TRUE(otherPort.Send(Connection(), state));
  ASSERT_TRUE(otherPort.Receive().has_value());
  ASSERT_TRUE(_receiver.WaitForMessages(2));
  const auto messages = _receiver.Messages();
  EXPECT_EQ(messages[0].from, ToSockAddr(_peer.Local()));
  EXPECT_EQ(messages[1].from, ToSockAddr(otherPort.Local()));
  const JsonUdpConnectStats stats = Stats();
  EXPECT_EQ(stats.Received, 2u);
  EXPECT_EQ(stats.Duplicates, 1u);
  EXPECT_EQ(stats.DuplicatesAgain, 1u);
}

TEST_F(JsonUdpConnectTest, AnAckForAnotherMessageOnlyCounts) {
  Start(Params());
  auto message = std::make_shared<JsonMsgGetBypass>();
  ASSERT_TRUE(_peer.Ack(Connection(), 12345));  // nothing in flight
  ASSERT_TRUE(_connect->Send(message, SockAddr()).IsOk());
  ASSERT_TRUE(_peer.Receive().has_value());
  ASSERT_TRUE(_peer.Ack(Connection(), message->GetMsgId() + 1));
  ASSERT_TRUE(_peer.Ack(Connection(), message->GetMsgId()));
  ASSERT_TRUE(_receiver.WaitForAcks(1));
  ASSERT_TRUE(_peer.Ack(Connection(), message->GetMsgId()));  // late: nothing in flight again
  test_support::WaitFor([this] { return Stats().UnexpectedAcks >= 3; }, 5s);
  const JsonUdpConnectStats stats = Stats();
  EXPECT_EQ(stats.UnexpectedAcks, 3u);
  EXPECT_EQ(stats.Acknowledged, 1u);
  EXPECT_EQ(stats.Received, 0u);
  EXPECT_EQ(_receiver.Acks().size(), 1u);
}

TEST_F(JsonUdpConnectTest, ALeaderFollowedByAnythingButItsPartsIsDroppedWithIt) {
  Start(Params());
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_time"}, {"msg_id", 50}, {"att", 2000}}));
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_state"}, {"msg_id", 51}}));
  // Both are answered; neither is passed on.
  for (const int id : {50, 51}) {
    auto ack = _peer.Receive();
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->Message()["ack_msg_id"], id);
  }
  // A part out of order drops a leader as well, and a part without leader is dropped alone.
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_time"}, {"msg_id", 52}, {"att", 4}}));
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "attach"}, {"msg_id", 53}, {"leader_id", 52}, {"seg_count", 2}, {"seg_number", 1}},
                         {1, 2}));
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "attach"}, {"msg_id", 54}, {"leader_id", 52}, {"seg_count", 2}, {"seg_number", 0}},
                         {3, 4}));
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_bypass"}, {"msg_id", 55}}));
  ASSERT_TRUE(_receiver.WaitForMessages(1));
  std::this_thread::sleep_for(50ms);  // real time: nothing else may be delivered
  const auto messages = _receiver.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message->GetMsgId(), 55u);
  EXPECT_EQ(Stats().Received, 6u);
}

TEST_F(JsonUdpConnectTest, AHugeDeclaredAttachmentIsABadMessageThatCostsNoMemory) {
  Start(Params());
  const long peakBefore = test_support::PeakResidentKilobytes();
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_time"}, {"msg_id", 60}, {"att", 4294967295u}}));
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_time"}, {"msg_id", 61}, {"att", 65537}}));
  ASSERT_TRUE(_receiver.WaitForErrors(2));
  EXPECT_EQ(_receiver.ErrorTexts(), (std::vector<std::wstring>{L"Bad message received", L"Bad message received"}));
  // The largest declaration allowed becomes a pending leader; the next message drops it and
  // arrives itself only after that.
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_time"}, {"msg_id", 62}, {"att", 65536}}));
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_state"}, {"msg_id", 63}}));
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_state"}, {"msg_id", 64}}));
  ASSERT_TRUE(_receiver.WaitForMessages(1));
  EXPECT_EQ(_receiver.Messages()[0].message->GetMsgId(), 64u);
  EXPECT_EQ(_receiver.Errors().size(), 2u);
  // Refused before anything was sized from it (a buffer of 4 GiB would show in the peak).
  EXPECT_LT(test_support::PeakResidentKilobytes(), peakBefore + 16 * 1024);
  // Neither refused message was acknowledged: a bad datagram is no message.
  std::vector<uint64_t> acked;
  while (auto ack = _peer.Receive(100ms)) acked.push_back(ack->Message()["ack_msg_id"]);
  EXPECT_EQ(acked, (std::vector<uint64_t>{62, 63, 64}));
}

TEST_F(JsonUdpConnectTest, APartFromAnotherSenderOrForAnotherLeaderNeverEntersTheLeader) {
  Start(Params());
  RawUnitPeer stranger("127.0.0.1");
  const auto part = [](uint64_t id, uint64_t leader) {
    return nlohmann::json{{"msg", "attach"}, {"msg_id", id}, {"leader_id", leader}, {"seg_count", 1}, {"seg_number", 0}};
  };
  // Another port of the same address passes the unit's address check but not reassembly.
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_time"}, {"msg_id", 70}, {"att", 4}}));
  ASSERT_TRUE(stranger.Send(Connection(), part(71, 70), {9, 9, 9, 9}));
  ASSERT_TRUE(_peer.Send(Connection(), part(72, 70), {1, 2, 3, 4}));
  // A part naming another leader.
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_time"}, {"msg_id", 73}, {"att", 4}}));
  ASSERT_TRUE(_peer.Send(Connection(), part(74, 999), {1, 2, 3, 4}));
  // The whole sequence from one sender goes through.
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_time"}, {"msg_id", 75}, {"att", 4}}));
  ASSERT_TRUE(_peer.Send(Connection(), part(76, 75), {5, 6, 7, 8}));
  ASSERT_TRUE(_receiver.WaitForMessages(1));
  std::this_thread::sleep_for(50ms);  // real time: nothing else may be delivered
  const auto messages = _receiver.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message->GetMsgId(), 75u);
  EXPECT_EQ(messages[0].message->GetAttachment(), (std::vector<uint8_t>{5, 6, 7, 8}));
}

TEST_F(JsonUdpConnectTest, AConnectionToAUnitHearsOnlyTheUnitsAddressButAnyOfItsPorts) {
  RawUnitPeer unit("127.0.1.2");
  RawUnitPeer unitOtherPort("127.0.1.2");
  RawUnitPeer stranger("127.0.1.3");
  JsonUdpConnectParams params = Params();
  params.DefaultSendAddr = ToSockAddr(unit.Local());
  Start(params);
  auto message = std::make_shared<JsonMsgGetDevInfo>();
  ASSERT_TRUE(_connect->Send(message, SockAddr()).IsOk());
  ASSERT_TRUE(unit.Receive().has_value());
  // The stranger's ack and message are dropped unanswered.
  ASSERT_TRUE(stranger.Ack(Connection(), message->GetMsgId()));
  ASSERT_TRUE(stranger.Send(Connection(), {{"msg", "get_time"}, {"msg_id", 80}}));
  EXPECT_FALSE(stranger.Receive(100ms).has_value());
  // A loaded loop may take longer than that to see both datagrams.
  test_support::WaitFor([this] { return Stats().ForeignSenders >= 2; }, 5s);
  EXPECT_EQ(Stats().ForeignSenders, 2u);
  EXPECT_TRUE(_receiver.Acks().empty());
  // The unit answers from another socket of its own.
  ASSERT_TRUE(unitOtherPort.Ack(Connection(), message->GetMsgId()));
  ASSERT_TRUE(unitOtherPort.Send(Connection(), {{"msg", "get_time"}, {"msg_id", 81}}));
  ASSERT_TRUE(_receiver.WaitForAcks(1));
  ASSERT_TRUE(_receiver.WaitForMessages(1));
  EXPECT_EQ(_receiver.Messages()[0].message->GetMsgId(), 81u);
  EXPECT_EQ(_receiver.Messages()[0].from, ToSockAddr(unitOtherPort.Local()));
  auto answer = unitOtherPort.Receive();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Message()["ack_msg_id"], 81);
  EXPECT_EQ(Stats().ForeignSenders, 2u);
}

TEST_F(JsonUdpConnectTest, AFloodBeyondAThousandWaitingMessagesIsDroppedAndCounted) {
  std::mutex gate;
  // The callback takes `gate`: the connection stops before it ends (and after `held` lets go of
  // it), also when an assertion fails.
  const std::shared_ptr<void> stop(nullptr, [this](void*) { _connect->Stop(); });
  std::unique_lock<std::mutex> held(gate);
  // The worker sits in the first OnMessage until the flood is over.
  _receiver.SetOnMessage([&gate](const JsonMsgPtr&) { std::lock_guard<std::mutex> wait(gate); });
  Start(Params());
  constexpr uint32_t kFlood = 1200;
  for (uint32_t id = 1; id <= kFlood; ++id) {
    ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_state"}, {"msg_id", id}}));
    // Paced by the acks, so that no datagram is lost in the socket's buffer.
    ASSERT_TRUE(_peer.Receive().has_value()) << id;
  }
  // The ack goes out before the message is counted.
  test_support::WaitFor([&] { return Stats().Received >= kFlood; }, 10s);
  EXPECT_EQ(Stats().Received, kFlood);
  // One message is in the callback, a thousand wait, the rest are dropped.
  EXPECT_EQ(Stats().QueueOverflows, kFlood - 1 - JsonUdpConnect::kMaxQueued);
  held.unlock();
  ASSERT_TRUE(_receiver.WaitForMessages(1 + JsonUdpConnect::kMaxQueued));
  EXPECT_EQ(_receiver.Messages().back().message->GetMsgId(), 1 + JsonUdpConnect::kMaxQueued);
}

TEST_F(JsonUdpConnectTest, StopOrTheLastReleaseInsideACallbackEndsTheLinkWithoutJoiningItself) {
  Start(Params());
  // The callback's own: a Stop from inside the callback leaves its worker to end on its own, which
  // may be after an assertion has ended the test.
  const auto returned = std::make_shared<std::atomic<bool>>(false);
  _receiver.SetOnMessage([this, returned](const JsonMsgPtr&) {
    _connect->Stop();
    *returned = true;
  });
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_time"}, {"msg_id", 90}}));
  ASSERT_TRUE(_receiver.WaitForMessages(1));
  test_support::WaitFor([&] { return returned->load(); }, 5s);
  ASSERT_TRUE(returned->load());
  EXPECT_FALSE(_connect->IsStarted());
  _peer.Receive(100ms);  // the first message's ack
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_time"}, {"msg_id", 91}}));
  EXPECT_FALSE(_peer.Receive(100ms).has_value());

  // The receiver holds the only reference and lets go of it in its callback.
  RecordingJsonReceiver owner;
  std::shared_ptr<JsonUdpConnect> held = JsonUdpConnect::Create(ComponentInfo{L"Held"}, *_loop);
  std::weak_ptr<JsonUdpConnect> watch = held;
  JsonUdpConnectParams params = Params();
  params.Receiver = &owner;
  params.LocalAddr = FreeLocalAddr();
  ASSERT_TRUE(held->Init(params).IsOk());
  ASSERT_TRUE(held->Start().IsOk());
  std::mutex holding;
  owner.SetOnMessage([&](const JsonMsgPtr&) {
    std::lock_guard<std::mutex> lock(holding);
    held.reset();
  });
  ASSERT_TRUE(_peer.Send(ToEndpoint(params.LocalAddr), {{"msg", "get_time"}, {"msg_id", 92}}));
  ASSERT_TRUE(owner.WaitForMessages(1));
  test_support::WaitFor([&] { return watch.expired(); }, 5s);
  EXPECT_TRUE(watch.expired());
  std::lock_guard<std::mutex> released(holding);
}

TEST_F(JsonUdpConnectTest, AFailedTransmissionIsReportedAndTheMessageStaysInFlight) {
  Start(Params());
  auto message = std::make_shared<JsonMsgGetState>();
  {
    platform::ScopedSocketFault refused(platform::SocketCall::kSendTo, ENOBUFS, 1);
    ASSERT_TRUE(_connect->Send(message, SockAddr()).IsOk());
    ASSERT_TRUE(_receiver.WaitForErrors(1));
    EXPECT_EQ(refused.Hits(), 1u);
  }
  // The socket's own error, with the socket's context after it.
  EXPECT_EQ(_receiver.Errors()[0].text.rfind(L"UDP socket: sendto() failed", 0), 0u);
  // Sent again after the time-out, as a lost one.
  auto heard = _peer.Receive();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->Id(), message->GetMsgId());
  ASSERT_TRUE(_peer.Ack(Connection(), message->GetMsgId()));
  ASSERT_TRUE(_receiver.WaitForAcks(1));
  EXPECT_EQ(Stats().Resent, 1u);
}

TEST_F(JsonUdpConnectTest, AnAckThatCannotBeSentIsReportedAndTheMessageStillPassedOn) {
  Start(Params());
  {
    platform::ScopedSocketFault refused(platform::SocketCall::kSendTo, ENOBUFS, 1);
    ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "get_time"}, {"msg_id", 95}}));
    ASSERT_TRUE(_receiver.WaitForErrors(1));
  }
  // The socket's own error, with the socket's context after it.
  EXPECT_EQ(_receiver.Errors()[0].text.rfind(L"UDP socket: sendto() failed", 0), 0u);
  ASSERT_TRUE(_receiver.WaitForMessages(1));
  EXPECT_EQ(_receiver.Messages()[0].message->GetMsgId(), 95u);
  EXPECT_FALSE(_peer.Receive(50ms).has_value());
}

}  // namespace
}  // namespace units_test
