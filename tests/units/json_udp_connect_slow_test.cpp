// The acknowledged connection's give-up on the real clock: the manual-clock tests prove the
// order and the exact moments; this run shows that real time paces them the same way.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "support/connect_fixture.h"
#include "units/messages/unit_requests.h"

namespace units_test {
namespace {

using namespace Network;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class JsonUdpConnectRealClockTest : public ConnectFixture {};

TEST_F(JsonUdpConnectRealClockTest, ASilentPeerHearsTheMessageAtZeroThreeAndSixHundredMsAndTheGiveUpComesAtNine) {
  Start(Params());
  ASSERT_TRUE(_connect->Send(std::make_shared<JsonMsgGetState>(), SockAddr()).IsOk());
  std::vector<Clock::time_point> heard;
  for (int transmission = 0; transmission < 3; ++transmission) {
    ASSERT_TRUE(_peer.Receive(2s).has_value());
    heard.push_back(Clock::now());
  }
  ASSERT_TRUE(_receiver.WaitForErrors(1, 3s));
  const Clock::time_point gaveUp = Clock::now();
  const auto at = [&](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - heard[0]).count();
  };
  EXPECT_NEAR(at(heard[1]), 300, 100);
  EXPECT_NEAR(at(heard[2]), 600, 100);
  EXPECT_NEAR(at(gaveUp), 900, 100);
  EXPECT_EQ(_receiver.ErrorTexts()[0], L"Protocol error. No ack received");
}

}  // namespace
}  // namespace units_test
