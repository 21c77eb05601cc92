// The stretch receiver's RTP port under a flood of datagrams longer than a datagram buffer, from
// another host, with the program's real debug log and its line budget: the flood is dropped and
// counted by the socket with about one line a second, a line of another subsystem written during
// the flood is kept, and the port still hears the stream after it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/text/format.h"
#include "rtpgraph/receive/rtp_stretch_receiver.h"
#include "support/datagram_flood.h"
#include "support/free_port.h"
#include "support/kept_debug_log.h"
#include "support/receiver_fixture.h"
#include "support/wait_for.h"
#include "udp_socket.h"

namespace Network {
namespace {

using namespace std::chrono_literals;

class RtpStretchReceiverFloodTest : public ::testing::Test {
 protected:
  // Made first and gone last: the receiver's sockets write to it.
  test_support::KeptDebugLog _log{L"rtp-receive-flood"};
  rtp_graph_test::ReceiverBench _bench;
};

TEST_F(RtpStretchReceiverFloodTest, OversizedDatagramsAreDroppedWithoutSpendingTheLineBudget) {
  rtp_peer::StreamFormat format;
  format.packetMs = 5;
  const uint16_t port = test_support::FreeUdpPort();
  RtpReceiverSetup setup = rtp_graph_test::ReceiverSetupFor(format);
  setup.Address1 = SockAddr(L"127.0.0.1", port);
  auto receiver = _bench.Make();
  ASSERT_TRUE(receiver->Init(setup).IsOk());

  constexpr uint32_t kFlood = 20000;
  const std::wstring other = L"Ingest: a line of another subsystem during the flood";
  const test_support::DatagramFlood flood("127.0.0.2");
  const auto dropped = [&] { return receiver->GetDroppedReceives(); };
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(flood.Send("127.0.0.1", port, 2000, kFlood, dropped, [&](uint32_t i) {
    if (i == kFlood * 3 / 4) LogWrite(GetEnvironmentDebugLog(), 0, std::wstring(other));
  }));
  // Paced, every datagram reaches the socket, which drops and counts each.
  ASSERT_TRUE(test_support::WaitFor([&] { return dropped() == kFlood; }, 30s)) << dropped();
  // Real time: the next line comes only a second after the last, and says how many it left out.
  std::this_thread::sleep_for(1100ms);
  ASSERT_TRUE(flood.Send("127.0.0.1", port, 2000, 1, dropped));
  ASSERT_TRUE(test_support::WaitFor([&] { return dropped() == kFlood + 1; }, 5s));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  EXPECT_TRUE(_log.WaitForLine(other, 5s)) << "the flood spent the line budget";
  // Every line the flood caused carries the error's code; together they account for every drop.
  const std::vector<test_support::KeptLine> lines = _log.WaitForLinesAccountingFor(L"10040", kFlood + 1, 5s);
  EXPECT_EQ(test_support::AccountedFor(lines), kFlood + 1);
  EXPECT_LE(lines.size(), seconds + 2) << seconds << " s";
  std::printf("oversized RTP flood: %u sent and dropped by the socket, %zu lines in %.1f s\n", kFlood + 1,
              lines.size(), seconds);

  // The port still hears the stream.
  const uint64_t buffered = receiver->GetStretchBuffer()->GetSize();
  const std::vector<rtp_graph_test::Bytes> stream = rtp_graph_test::PeerDatagrams(format, 240);
  rtp_peer::UdpSocket sender("127.0.0.1", 0);
  ASSERT_TRUE(sender.SendTo("127.0.0.1", port, stream[0]));
  EXPECT_TRUE(test_support::WaitFor([&] { return receiver->GetStretchBuffer()->GetSize() == buffered + 240; }, 5s));
}

}  // namespace
}  // namespace Network
