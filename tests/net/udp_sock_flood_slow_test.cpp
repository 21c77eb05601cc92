// A UDP socket under an unpaced flood of datagrams from another loopback address, its receiver
// slower than the flood, so that the system always has datagrams waiting for it: the owner's
// sends and its close still go through at once, and another socket of the same loop still hears
// its datagrams. And a single burst of datagrams too long for the socket: their count is said in
// the log about a second after the burst, with no further datagram to carry it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/loop/net_manager.h"
#include "support/datagram_flood.h"
#include "support/kept_debug_log.h"
#include "support/recording_receiver.h"
#include "support/stream_debug_log.h"
#include "support/wait_for.h"
#include "udp_socket.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;
using Clock = std::chrono::steady_clock;

// Real time: the receiver's work on each datagram, long enough for any flooder to outrun it.
class SlowReceiver : public IUdpReceiver {
 public:
  void OnDatagramReceived(IUdpSock*, PacketPtr, const SockAddr&) override {
    std::this_thread::sleep_for(100us);
    ++_received;
  }
  void OnError(IUdpSock*, ErrInfo error) override { error.MarkHandled(); }
  uint32_t Received() const { return _received.load(); }

 private:
  std::atomic<uint32_t> _received{0};
};

class UdpSockFloodTest : public ::testing::Test {
 protected:
  ~UdpSockFloodTest() override { StopFlood(); }

  std::shared_ptr<IUdpSock> OpenOn(INetManager& loop, std::shared_ptr<IUdpReceiver> receiver) {
    auto socket = loop.CreateUdpSock();
    UdpSockOpenParams params;
    params.LocalAddr = SockAddr(L"127.0.0.1", 0);
    params.Receiver = receiver;
    EXPECT_TRUE(socket->Open(params).IsOk());
    return socket;
  }
  // Floods `socket` from 127.0.0.2 as fast as the system takes datagrams, until StopFlood or, so
  // that a socket that never lets go fails its test rather than hangs it, for 30 s; returns once
  // the socket's read loop is busy.
  void StartFlood(const IUdpSock& socket) {
    const uint16_t port = socket.GetOpenParams().LocalAddr.GetPort();
    _flooder = std::thread([this, port] {
      rtp_peer::UdpSocket from("127.0.0.2", 0);
      const rtp_peer::Bytes datagram(100, 0x5A);
      for (const auto end = Clock::now() + 30s; !_stopFlood.load() && Clock::now() < end;) {
        for (int i = 0; i < 100; ++i) from.SendTo("127.0.0.1", port, datagram);
      }
    });
    ASSERT_TRUE(test_support::WaitFor([this] { return _flooded->Received() >= 200; }, 20s))
        << "the flood hardly reached the socket";
  }
  void StopFlood() {
    _stopFlood = true;
    if (_flooder.joinable()) _flooder.join();
  }

  net_test::ScopedStreamDebugLog _log;
  NetManager _loop{L"Ingest", true, false};
  NetManager _peerLoop{L"Peer", true, false};
  std::shared_ptr<SlowReceiver> _flooded = std::make_shared<SlowReceiver>();
  std::atomic<bool> _stopFlood{false};
  std::thread _flooder;
};

TEST_F(UdpSockFloodTest, TheOwnersSendsAndCloseGoThroughAtOnce) {
  auto peerReceiver = std::make_shared<net_test::RecordingReceiver>();
  auto peer = OpenOn(_peerLoop, peerReceiver);
  auto socket = OpenOn(_loop, _flooded);
  StartFlood(*socket);

  constexpr size_t kSends = 20;
  auto slowest = Clock::duration::zero();
  for (size_t i = 0; i < kSends; ++i) {
    const std::string bytes = "send " + std::to_string(i);
    const auto start = Clock::now();
    EXPECT_TRUE(socket->Send(bytes.data(), bytes.size(), peer->GetOpenParams().LocalAddr).IsOk());
    slowest = std::max(slowest, Clock::now() - start);
  }
  EXPECT_LT(slowest, 2s);
  ASSERT_TRUE(peerReceiver->WaitForDatagrams(kSends, 5s));
  EXPECT_EQ(peerReceiver->Datagrams().front().sender, socket->GetOpenParams().LocalAddr);

  const auto closing = Clock::now();
  socket->Close();
  EXPECT_LT(Clock::now() - closing, 2s);
  const uint32_t read = _flooded->Received();
  StopFlood();
  std::printf("flood: slowest send %.3f ms, close %.3f ms, %u datagrams read\n",
              std::chrono::duration<double, std::milli>(slowest).count(),
              std::chrono::duration<double, std::milli>(Clock::now() - closing).count(), read);
}

TEST_F(UdpSockFloodTest, AnotherSocketOfTheLoopStillHearsItsDatagrams) {
  auto neighbourReceiver = std::make_shared<net_test::RecordingReceiver>();
  auto neighbour = OpenOn(_loop, neighbourReceiver);
  auto socket = OpenOn(_loop, _flooded);
  auto sender = OpenOn(_peerLoop, std::make_shared<net_test::RecordingReceiver>());
  StartFlood(*socket);

  const auto start = Clock::now();
  const std::string bytes = "to the neighbour";
  ASSERT_TRUE(sender->Send(bytes.data(), bytes.size(), neighbour->GetOpenParams().LocalAddr).IsOk());
  EXPECT_TRUE(neighbourReceiver->WaitForDatagrams(1, 2s));
  std::printf("flood: the neighbour heard its datagram after %.3f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  StopFlood();
}

class UdpSockOversizedBurstTest : public ::testing::Test {
 protected:
  // Installed before the loop, whose sockets write to it.
  test_support::KeptDebugLog _kept{L"udp-oversized-burst"};
  NetManager _loop{L"Ingest", true, false};
};

TEST_F(UdpSockOversizedBurstTest, TheCountOfASingleBurstIsSaidWithoutAFurtherDatagram) {
  auto receiver = std::make_shared<net_test::RecordingReceiver>();
  auto socket = _loop.CreateUdpSock();
  UdpSockOpenParams params;
  params.LocalAddr = SockAddr(L"127.0.0.1", 0);
  params.Receiver = receiver;
  ASSERT_TRUE(socket->Open(params).IsOk());

  constexpr uint32_t kBurst = 20000;
  const test_support::DatagramFlood flood("127.0.0.2");
  const auto dropped = [&] { return socket->GetDroppedReceives(); };
  ASSERT_TRUE(flood.Send("127.0.0.1", socket->GetOpenParams().LocalAddr.GetPort(), 2000, kBurst, dropped));
  ASSERT_TRUE(test_support::WaitFor([&] { return dropped() == kBurst; }, 30s)) << dropped();
  const auto burstEnd = Clock::now();

  // The last line of the burst left the rest out; the reporter says them, and nothing else comes.
  const std::vector<test_support::KeptLine> lines =
      _kept.WaitForLinesAccountingFor(L"datagram from 127.0.0.2:", kBurst, 2s);
  const double after = std::chrono::duration<double>(Clock::now() - burstEnd).count();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(test_support::AccountedFor(lines), kBurst) << lines.back().text;
  EXPECT_TRUE(lines.back().countOnly) << lines.back().text;
  EXPECT_TRUE(receiver->Datagrams().empty());
  std::printf("oversized burst: %u dropped, %zu lines, the count said %.3f s after the burst\n", kBurst,
              lines.size(), after);
}

}  // namespace
