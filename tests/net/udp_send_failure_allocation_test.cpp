// A destination that fails every datagram (a dead second network) costs an RTP sender no
// allocation per datagram: each failed send still returns its reason and is counted by the
// socket's error state, which makes and logs the full error at the failure's start and then
// about once a minute, not once per datagram.

#include <gtest/gtest.h>

#include <cerrno>

#include "foundation/time/clock.h"
#include "net/loop/net_manager.h"
#include "net/udp/udp_sock.h"
#include "platform/sockets/socket_faults.h"
#include "support/allocation_counter.h"
#include "support/stream_debug_log.h"

namespace {

using namespace Network;

constexpr int kWarmUpSends = 10;
constexpr int kCountedSends = 1000;

TEST(UdpSendFailureAllocationTest, EveryFailedSendIsCountedAndOnlyTheFirstMakesAndLogsAnError) {
  const struct {
    const char* name;
    bool sync;
    const wchar_t* reason;
  } cases[] = {
      {"sendto fails on the caller's thread", true, L"UDP socket: sendto() failed"},
      {"the send queue is full", false, L"UDP socket: Send buffer overflow"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    net_test::ScopedStreamDebugLog log;
    // Held still: the error state's line of the minute, made when a wall-clock minute turns, is
    // not a send's cost, and a count over real time would meet it now and then.
    foundation::ManualClock clock;
    foundation::ScopedClock scopedClock{clock};
    NetManager loop{L"Ingest", true, false};
    const std::shared_ptr<IUdpSock> socket = loop.CreateUdpSock();
    UdpSockOpenParams params;
    params.SendAddr = SockAddr(L"127.0.0.1", 9);
    params.Sync = test.sync;
    params.QueueLength = 0;  // an asynchronous socket then has no room for any datagram
    ASSERT_TRUE(socket->Open(params).IsOk());
    // An RTP sender's packet, shared as by a sender with two destinations.
    SharedPacketPtr packet = Packet::Create(972);
    packet->Resize(972);
    platform::ScopedSocketFault unreachable(platform::SocketCall::kSendTo, ENETUNREACH);

    test_support::AllocationWindow window;
    uint64_t counted = 0;
    int failed = 0;
    for (int i = 0; i < kWarmUpSends + kCountedSends; ++i) {
      const test_support::ThisThreadAllocations send;
      {
        ErrInfo sent = socket->Send(packet, SockAddr());
        if (!sent.IsOk() && sent.GetErrorText().starts_with(test.reason)) ++failed;
      }
      if (i >= kWarmUpSends) counted += send.Count();
    }
    const auto threads = window.Stop();
    EXPECT_EQ(counted, 0u) << test_support::DescribeAllocations(threads, {"net_tests"});
    EXPECT_EQ(failed, kWarmUpSends + kCountedSends);
    EXPECT_EQ(dynamic_cast<UdpSock&>(*socket).GetSendErrorCount(), static_cast<uint32_t>(kWarmUpSends + kCountedSends));
    EXPECT_EQ(log.Log().CountLines(L"ErrState: Ok->Error, Info='UdpSock::Send'"), 1u) << log.Log().Dump();
    socket->Close();
    loop.Stop();
  }
}

}  // namespace
