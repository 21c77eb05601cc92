// The multi-loop manager: its children and their names, the least-loaded choice and the sums over
// the children.

#include "net/loop/net_manager_multi.h"

#include <gtest/gtest.h>

#include "net/loop/net_manager.h"
#include "net/tcp/tcp_listen_sock_interface.h"
#include "net/tcp/tcp_sock_interface.h"
#include "net/udp/udp_sock_interface.h"
#include "support/stream_debug_log.h"
#include "support/test_sock.h"

namespace {

using namespace Network;
using net_test::TestSock;

class NetManagerMultiTest : public ::testing::Test {
 protected:
  // As a fixture member it outlives the managers made in a test body, so it still records what
  // they log while being destroyed.
  net_test::ScopedStreamDebugLog _log;
};

TEST_F(NetManagerMultiTest, TheFactoryMakesNamedChildrenForMoreThanOneThread) {
  std::unique_ptr<INetManager> manager = INetManager::Create(L"X", true, 3, false);
  auto* multi = dynamic_cast<NetManagerMulti*>(manager.get());
  ASSERT_NE(multi, nullptr);
  ASSERT_EQ(multi->GetChildren().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // The names are the parent's name, a colon and the index from zero: X:0, X:1, X:2.
    EXPECT_EQ(multi->GetChildren()[i]->GetName(), L"X:" + std::to_wstring(i));
    EXPECT_EQ(multi->GetChildren()[i]->GetOwnerManager(), multi);
    EXPECT_TRUE(multi->GetChildren()[i]->IsRunning());
  }
  EXPECT_TRUE(_log.Log().HasLine(L"NetManagerMulti \"X\" created; logging is OFF"));
  // Destroys the manager here so that its last line can be checked; `multi` dangles from now on.
  manager.reset();
  EXPECT_TRUE(_log.Log().HasLine(L"NetManagerMulti \"X\" destroyed"));
  // Zero threads counts as one: both give a plain NetManager without children.
  for (uint32_t threads : {0u, 1u}) {
    std::unique_ptr<INetManager> single = INetManager::Create(L"Y", false, threads, false);
    EXPECT_NE(dynamic_cast<NetManager*>(single.get()), nullptr) << threads;
  }
  // The temporary manager lives until the end of the full expression, long enough for the size to
  // be read.
  EXPECT_EQ(dynamic_cast<NetManagerMulti&>(*INetManager::Create(L"Z", false, 2, false)).GetChildren().size(), 2u);
}

TEST_F(NetManagerMultiTest, TheLeastLoadedChildIsChosenAndTheEarliestOnEqualLoads) {
  NetManagerMulti multi(L"X", false, 3, false);
  const auto& children = multi.GetChildren();
  EXPECT_EQ(multi.GetLeastLoadedManager(), children[0].get());
  // Make also adds the socket to the child's table, so child 0 now carries load and children 1 and
  // 2 tie at zero; the earlier one wins.
  auto first = TestSock::Make(*children[0], kSockEventRead);
  EXPECT_EQ(multi.GetLeastLoadedManager(), children[1].get());
  auto second = TestSock::Make(*children[1], kSockEventRead);
  // Built by hand because Make would add it at once, before its weight could be set to 0.
  auto light = std::make_shared<TestSock>(children[2].get(), kSockEventRead, kSocketKindUdp);
  light->SetLoadWeight(0);
  children[2]->AddSocketToService(light);
  // Each child now holds one socket, but the loads are 1000, 1000 and 0: the choice follows load,
  // not the number of sockets.
  EXPECT_EQ(multi.GetLeastLoadedManager(), children[2].get());
  EXPECT_EQ(multi.GetNumSockets(), 3u);
  EXPECT_EQ(multi.GetLoad(), 2000u);
}

TEST_F(NetManagerMultiTest, CreatesGoToTheLeastLoadedChildAndAListStaysOnOne) {
  NetManagerMulti multi(L"X", false, 3, false);
  const auto& children = multi.GetChildren();
  auto first = multi.CreateUdpSock();
  auto second = multi.CreateTcpSock();
  EXPECT_EQ(first->GetNetManager(), children[0].get());
  EXPECT_EQ(second->GetNetManager(), children[1].get());
  // One choice serves the whole list: children 0 and 1 already have a socket each, so all three go
  // to child 2.
  const auto list = multi.CreateTcpSocks(3);
  ASSERT_EQ(list.size(), 3u);
  for (const auto& socket : list) EXPECT_EQ(socket->GetNetManager(), children[2].get());
  EXPECT_EQ(children[2]->GetNumSockets(), 3u);
  // One UDP socket, one TCP socket and the list of three, counted though none has been opened.
  EXPECT_EQ(multi.GetNumSockets(), 5u);
  EXPECT_TRUE(multi.CreateUdpSocks(0).empty());
  EXPECT_EQ(multi.CreateTcpListenSocks(2).size(), 2u);
}

TEST_F(NetManagerMultiTest, StartAndStopReachEveryChild) {
  // The second argument leaves the children stopped, so that Start has something to do.
  NetManagerMulti multi(L"X", false, 2, false);
  EXPECT_FALSE(multi.IsRunning());
  EXPECT_TRUE(multi.Start());
  for (const auto& child : multi.GetChildren()) EXPECT_TRUE(child->IsRunning());
  multi.Stop();
  for (const auto& child : multi.GetChildren()) EXPECT_FALSE(child->IsRunning());
  EXPECT_FALSE(multi.IsRunning());
}

}  // namespace
