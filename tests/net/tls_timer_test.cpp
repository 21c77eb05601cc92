// TLS handshake timers on a running loop: an armed timer fires once, a cleared or re-armed one
// does not fire early, a closed socket's timer is gone, and a pending timer bounds the loop's wait.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/loop/net_manager.h"
#include "support/stream_debug_log.h"
#include "support/test_sock.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;
using net_test::TestSock;

class TlsTimerTest : public ::testing::Test {
 protected:
  std::shared_ptr<TestSock> OpenSocket() {
    auto socket = TestSock::Make(_loop, kSockEventRead, kSocketKindTls);
    EXPECT_TRUE(socket->OpenUdp());
    return socket;
  }

  net_test::ScopedStreamDebugLog _log;
  NetManager _loop{L"Ingest", true, false};
};

TEST_F(TlsTimerTest, AnArmedTimerFiresOnceAndAClearedOneNever) {
  auto armed = OpenSocket();
  auto cleared = OpenSocket();
  EXPECT_TRUE(_loop.SetTlsTimeout(*armed, 200));
  EXPECT_TRUE(_loop.SetTlsTimeout(*cleared, 200));
  EXPECT_TRUE(_loop.ClearTlsTimeout(*cleared));
  ASSERT_TRUE(test_support::WaitFor([&] { return armed->TlsTimeouts() != 0; }, 5s));
  // Real time: the cleared timer was due with the armed one; within this pause it would have fired.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(armed->TlsTimeouts(), 1u);
  EXPECT_EQ(cleared->TlsTimeouts(), 0u);
}

TEST_F(TlsTimerTest, ReArmingStartsTheTimerAgain) {
  auto socket = OpenSocket();
  ASSERT_TRUE(_loop.SetTlsTimeout(*socket, 1000));
  // Real time: the timer runs a while before it is armed again.
  std::this_thread::sleep_for(100ms);
  const auto rearmed = std::chrono::steady_clock::now();
  ASSERT_TRUE(_loop.SetTlsTimeout(*socket, 1000));
  // Real time: past the first arming's due time, before the second's.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(socket->TlsTimeouts(), 0u) << "re-armed: due 1000 ms after the second arming";
  EXPECT_TRUE(test_support::WaitFor([&] { return socket->TlsTimeouts() != 0; }, 5s));
  EXPECT_EQ(socket->TlsTimeouts(), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - rearmed, 995ms);
}

TEST_F(TlsTimerTest, ClosingTheSocketClearsItsTimerAndAClosedSocketArmsNone) {
  auto socket = OpenSocket();
  ASSERT_TRUE(_loop.SetTlsTimeout(*socket, 200));
  socket->Close();
  EXPECT_FALSE(_loop.SetTlsTimeout(*socket, 200));
  EXPECT_FALSE(_loop.ClearTlsTimeout(*socket));
  // Real time: past the due time of the timer the close cleared.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(socket->TlsTimeouts(), 0u);
  auto never = OpenSocket();
  EXPECT_FALSE(_loop.ClearTlsTimeout(*never));
}

TEST_F(TlsTimerTest, APendingTimerBoundsTheWait) {
  auto socket = OpenSocket();
  ASSERT_TRUE(socket->WaitFor(0, 1, 5s));
  const size_t passes = socket->Count(0);
  const auto armed = std::chrono::steady_clock::now();
  ASSERT_TRUE(_loop.SetTlsTimeout(*socket, 1200));
  // Arming wakes the loop only for its timers: the next pass comes when the wait for the timer ends.
  ASSERT_TRUE(socket->WaitFor(0, passes + 1, 3s));
  const auto pass = socket->Dispatches()[passes].at;
  EXPECT_LE(pass - armed, 1250ms);
  EXPECT_GE(pass - armed, 1150ms);
  EXPECT_TRUE(test_support::WaitFor([&] { return socket->TlsTimeouts() != 0; }, 5s));
  EXPECT_EQ(socket->TlsTimeouts(), 1u);
}

TEST(TlsTimerLines, SettingAndClearingLogWholeSeconds) {
  net_test::ScopedStreamDebugLog log;
  log.Log().SetStream(L"NetManager", true);
  NetManager loop(L"Ingest", true, false);
  auto socket = TestSock::Make(loop, kSockEventRead, kSocketKindTls);
  ASSERT_TRUE(socket->OpenUdp());
  ASSERT_TRUE(loop.SetTlsTimeout(*socket, 3000));
  ASSERT_TRUE(loop.SetTlsTimeout(*socket, 2500));
  ASSERT_TRUE(loop.ClearTlsTimeout(*socket));
  EXPECT_TRUE(log.Log().HasLine(L") : Set TLS timeout in 3 sec"));
  EXPECT_TRUE(log.Log().HasLine(L") : Set TLS timeout in 2 sec"));
  EXPECT_TRUE(log.Log().HasLine(L") : Clear TLS timeout"));
}

}  // namespace
