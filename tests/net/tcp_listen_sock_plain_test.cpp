// The listening socket out of descriptors: the accept fails without a busy loop and recovers
// once descriptors are free again. Without a sanitizer only: a sanitizer probes memory through a
// pipe, and with no descriptor left its checks on every thread report objects as unreadable.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "support/plain_tcp.h"
#include "support/tcp_listening.h"
#include "support/test_sock.h"

namespace {

using namespace std::chrono_literals;
using net_test::AcceptingOwner;
using net_test::PlainConnection;
using net_test::TcpListenSockTest;

TEST_F(TcpListenSockTest, RunningOutOfDescriptorsFailsTheAcceptWithoutSpinningAndRecovers) {
  auto owner = std::make_shared<AcceptingOwner>();
  auto listener = Listen(_loop, owner);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlimit saved = limit;
  // The client's socket is made first; then the limit becomes the lowest free descriptor number
  // and only then does the client connect, so the loop cannot accept before the accept would fail.
  const int clientFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(clientFd, 0);
  PlainConnection client(clientFd);
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  limit.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_EQ(connect(clientFd, _address.GetSockAddr(), Network::SockAddr::GetSockAddrLength()), 0);
  ASSERT_TRUE(_log.Log().WaitForLine(L"server socket: accept failed", 5s)) << _log.Log().Dump();
  const uint32_t tid = _loop.GetServiceThreadId();
  const auto before = net_test::ThreadCpuTime(tid);
  // Real time: the test is about time passing. A spinning loop shows only as CPU time spent over
  // a stretch of real time; there is no event to wait for.
  std::this_thread::sleep_for(500ms);
  const auto spent = net_test::ThreadCpuTime(tid) - before;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_LT(spent, 50ms) << "the listener spins while descriptors are out";
  EXPECT_LE(_log.Log().CountLines(L"server socket: accept failed"), 10u);
  EXPECT_TRUE(owner->WaitForAccepted(1, 5s)) << "accepting recovers";
}

}  // namespace
