// The acknowledged connection's times on the manual clock: resends just past each time-out, the
// give-up just past the third, the tries and time-out settings, pings on a quiet link, and the
// longest acknowledgement time. A raw socket plays the unit.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "links/json_msg/common_msgs.h"
#include "support/connect_fixture.h"
#include "units/messages/unit_requests.h"

namespace units_test {
namespace {

using namespace Network;
using namespace std::chrono_literals;

constexpr uint64_t kMs = foundation::kTicksPerMillisecond;

class JsonUdpConnectTimingTest : public ConnectFixture {
 protected:
  JsonUdpConnectTimingTest() : ConnectFixture(true) {}

  // Moves the clock to one tick before `deadline` once the worker waits for it, checks that
  // nothing was sent meanwhile, then onto the deadline.
  void StepTo(uint64_t deadline) {
    ASSERT_TRUE(_clock->WaitForDeadline(deadline, 5s));
    _clock->AdvanceTo(deadline - 1);
    EXPECT_FALSE(_peer.Receive(30ms).has_value()) << "a datagram before the time-out";
    _clock->AdvanceTo(deadline);
  }
  uint64_t Now() const { return _clock->PerfCounter(); }
};

TEST_F(JsonUdpConnectTimingTest, ASilentPeerSeesThreeTransmissionsThenTheGiveUpAndTheNextMessageAtOnce) {
  Start(Params());
  auto split = std::make_shared<JsonMsgGetTime>();
  split->SetAttachment(std::vector<uint8_t>(2600, 1));
  auto next = std::make_shared<JsonMsgGetState>();
  ASSERT_TRUE(_connect->Send(split, SockAddr()).IsOk());
  ASSERT_TRUE(_connect->Send(next, SockAddr()).IsOk());

  const uint64_t start = Now();
  auto first = _peer.Receive();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Id(), split->GetMsgId());
  EXPECT_EQ(first->datagram.declared, 2600u);
  // Each resend comes once more than 300 ms have passed since the one before.
  uint64_t sent = start;
  for (int resend = 1; resend <= 2; ++resend) {
    StepTo(sent + 300 * kMs + 1);
    sent = Now();
    auto again = _peer.Receive();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->Id(), split->GetMsgId());
  }
  EXPECT_EQ(sent - start, 600 * kMs + 2);
  StepTo(sent + 300 * kMs + 1);
  ASSERT_TRUE(_receiver.WaitForErrors(1));
  EXPECT_EQ(_receiver.Errors()[0].text, L"Protocol error. No ack received");
  EXPECT_EQ(_receiver.Errors()[0].method, "Network::JsonUdpConnect::SetError");
  EXPECT_EQ(Now() - start, 900 * kMs + 3);
  // The leader's parts are dropped; the next message goes out without the clock moving.
  auto after = _peer.Receive();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->Type(), "get_state");
  EXPECT_EQ(after->Id(), next->GetMsgId());
  EXPECT_EQ(Stats().Resent, 2u);
  ASSERT_TRUE(_peer.Ack(Connection(), next->GetMsgId()));
  ASSERT_TRUE(_receiver.WaitForAcks(1));
  EXPECT_EQ(_receiver.Acks()[0], next);
  EXPECT_FALSE(_peer.Receive(30ms).has_value());
}

TEST_F(JsonUdpConnectTimingTest, OneTryGivesUpAtTheFirstTimeOutAndNoTriesNeverGiveUp) {
  JsonUdpConnectParams params = Params();
  params.Tries = 1;
  Start(params);
  ASSERT_TRUE(_connect->Send(std::make_shared<JsonMsgGetState>(), SockAddr()).IsOk());
  ASSERT_TRUE(_peer.Receive().has_value());
  StepTo(Now() + 300 * kMs + 1);
  ASSERT_TRUE(_receiver.WaitForErrors(1));
  EXPECT_FALSE(_peer.Receive(30ms).has_value());
  EXPECT_EQ(Stats().Resent, 0u);

  params.Tries = 0;
  Start(params);
  auto endless = std::make_shared<JsonMsgGetInputs>();
  ASSERT_TRUE(_connect->Send(endless, SockAddr()).IsOk());
  ASSERT_TRUE(_peer.Receive().has_value());
  for (int resend = 0; resend < 6; ++resend) {
    StepTo(Now() + 300 * kMs + 1);
    ASSERT_TRUE(_peer.Receive().has_value()) << resend;
  }
  ASSERT_TRUE(_peer.Ack(Connection(), endless->GetMsgId()));
  ASSERT_TRUE(_receiver.WaitForAcks(1));
  EXPECT_EQ(_receiver.ErrorTexts().size(), 1u);
  EXPECT_EQ(Stats().Resent, 6u);
}

TEST_F(JsonUdpConnectTimingTest, WithoutAnAckTimeOutAMessageStaysInFlightUntilItsAck) {
  JsonUdpConnectParams params = Params();
  params.AckTimeoutMs = 0;
  Start(params);
  auto first = std::make_shared<JsonMsgGetState>();
  ASSERT_TRUE(_connect->Send(first, SockAddr()).IsOk());
  ASSERT_TRUE(_connect->Send(std::make_shared<JsonMsgGetBypass>(), SockAddr()).IsOk());
  ASSERT_TRUE(_peer.Receive().has_value());
  ASSERT_TRUE(_clock->WaitForDeadline(foundation::kNoDeadline, 5s));
  _clock->AdvanceMs(60'000);
  EXPECT_FALSE(_peer.Receive(30ms).has_value());
  EXPECT_TRUE(_receiver.ErrorTexts().empty());
  // The ack moves the queue on.
  ASSERT_TRUE(_peer.Ack(Connection(), first->GetMsgId()));
  auto second = _peer.Receive();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->Type(), "get_bypass");
  EXPECT_EQ(Stats().Resent, 0u);
}

TEST_F(JsonUdpConnectTimingTest, TheLongestAckTimeIsKeptInMilliseconds) {
  Start(Params());
  size_t acks = 0;
  for (const uint64_t delay : {120, 40, 250}) {
    auto message = std::make_shared<JsonMsgGetState>();
    ASSERT_TRUE(_connect->Send(message, SockAddr()).IsOk());
    ASSERT_TRUE(_peer.Receive().has_value());
    ASSERT_TRUE(_clock->WaitForDeadline(Now() + 300 * kMs + 1, 5s));
    _clock->AdvanceMs(delay);
    ASSERT_TRUE(_peer.Ack(Connection(), message->GetMsgId()));
    ASSERT_TRUE(_receiver.WaitForAcks(++acks));
  }
  EXPECT_EQ(Stats().LongestAckMs, 250u);
  EXPECT_EQ(Stats().Acknowledged, 3u);
}

TEST_F(JsonUdpConnectTimingTest, AQuietLinkPingsOncePerIntervalAfterTheLastArrival) {
  JsonUdpConnectParams params = Params();
  params.Ping = true;
  Start(params);
  const uint64_t start = Now();
  // The first ping an interval after the start; each later one an interval after the last
  // arrival, here the ping's ack, which the peer sends 50 ms late.
  uint64_t due = start + 1000 * kMs;
  for (int ping = 0; ping < 3; ++ping) {
    ASSERT_TRUE(_clock->WaitForDeadline(due, 5s)) << ping;
    _clock->AdvanceTo(due);
    auto heard = _peer.Receive();
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(heard->Type(), "ping");
    _clock->AdvanceMs(50);
    ASSERT_TRUE(_peer.Ack(Connection(), heard->Id()));
    ASSERT_TRUE(_receiver.WaitForAcks(static_cast<size_t>(ping) + 1));
    due = Now() + 1000 * kMs;
  }
  // A message from the unit is an arrival too.
  ASSERT_TRUE(_clock->WaitForDeadline(due, 5s));
  _clock->AdvanceMs(600);
  ASSERT_TRUE(_peer.Send(Connection(), {{"msg", "ping"}, {"msg_id", 5}}));
  auto acked = _peer.Receive();
  ASSERT_TRUE(acked.has_value());
  EXPECT_EQ(acked->Type(), "ack");
  ASSERT_TRUE(_clock->WaitForDeadline(Now() + 1000 * kMs, 5s));
  const JsonUdpConnectStats stats = Stats();
  EXPECT_EQ(stats.PingsSent, 3u);
  EXPECT_EQ(stats.PingsAcknowledged, 3u);
  EXPECT_EQ(stats.PingsReceived, 1u);
  EXPECT_EQ(stats.Acknowledged, 3u);
}

TEST_F(JsonUdpConnectTimingTest, WithoutADefaultSendAddressNoPingIsSent) {
  JsonUdpConnectParams params = Params();
  params.Ping = true;
  params.DefaultSendAddr = SockAddr();
  Start(params);
  ASSERT_TRUE(_clock->WaitForDeadline(foundation::kNoDeadline, 5s));
  _clock->AdvanceMs(5000);
  EXPECT_FALSE(_peer.Receive(50ms).has_value());
  EXPECT_EQ(Stats().PingsSent, 0u);
}

TEST_F(JsonUdpConnectTimingTest, QueueAndMessageInFlightSurviveStopAndStart) {
  auto early = std::make_shared<JsonMsgGetDevInfo>();
  // Sent before Start: it waits.
  ASSERT_TRUE(_connect->Send(early, SockAddr()).IsOk());
  ASSERT_TRUE(_connect->Init(Params()).IsOk());
  EXPECT_FALSE(_peer.Receive(30ms).has_value());
  ASSERT_TRUE(_connect->Start().IsOk());
  auto heard = _peer.Receive();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->Id(), early->GetMsgId());
  auto queued = std::make_shared<JsonMsgGetState>();
  ASSERT_TRUE(_connect->Send(queued, SockAddr()).IsOk());

  _connect->Stop();
  EXPECT_FALSE(_connect->IsStarted());
  ASSERT_TRUE(_connect->Start().IsOk());
  // The message in flight goes out again after the time-out, then the queued one after its ack.
  StepTo(Now() + 300 * kMs + 1);
  heard = _peer.Receive();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->Id(), early->GetMsgId());
  ASSERT_TRUE(_peer.Ack(Connection(), early->GetMsgId()));
  heard = _peer.Receive();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->Id(), queued->GetMsgId());
  ASSERT_TRUE(_receiver.WaitForAcks(1));
  EXPECT_EQ(_receiver.Acks()[0], early);
}

}  // namespace
}  // namespace units_test
