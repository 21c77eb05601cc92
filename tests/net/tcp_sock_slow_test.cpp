// A long stream through the TCP socket: 50 MB through a small send buffer to a slow reader
// arrive without a gap or a repeat.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/loop/net_manager.h"
#include "net/tcp/tcp_sock.h"
#include "support/plain_tcp.h"
#include "support/recording_owner.h"
#include "support/stream_debug_log.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;

// A writer thread queues numbered packets while the test thread reads the plain peer's end and
// checks every word against the number due next, so lost, repeated or reordered data shows at the
// first wrong word.
TEST(TcpSockStream, FiftyMegabytesThroughASmallSendBufferArriveWhole) {
  net_test::ScopedStreamDebugLog log;
  net_test::PlainListener listener;
  NetManager loop(L"Ingest", true, false);
  auto owner = std::make_shared<net_test::RecordingOwner>();
  auto socket = loop.CreateTcpSock();
  TcpSockParams params;
  params.RemoteAddr = listener.Address();
  params.Owner = owner;
  ASSERT_TRUE(socket->Open(params).IsOk());
  net_test::PlainConnection peer = listener.Accept();
  ASSERT_TRUE(owner->WaitForConnect(5s));
  dynamic_cast<TcpSock&>(*socket).GetSocket().SetIntOption(SOL_SOCKET, SO_SNDBUF, 16384);

  // Each 8 KiB packet carries its own number in every 4-byte word.
  constexpr uint32_t kPackets = 50u * 1024 * 1024 / 8192;
  // The queue is checked after every 64th packet and must drain to 256, so it holds at most about
  // 320 packets (2.5 MiB) rather than the whole stream.
  std::thread writer([&] {
    for (uint32_t i = 0; i < kPackets; ++i) {
      SharedPacketPtr packet = Packet::Create(8192);
      packet->Resize(8192);
      for (size_t word = 0; word < 8192; word += 4) memcpy(packet->GetData() + word, &i, 4);
      EXPECT_TRUE(socket->Send(packet).IsOk());
      if (i % 64 == 0) {
        EXPECT_TRUE(test_support::WaitFor([&] { return socket->GetSendQueueLength() <= 256; }, 30s));
      }
    }
  });
  uint64_t received = 0;
  uint32_t expected = 0;
  std::string carry;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (received < uint64_t{kPackets} * 8192 && std::chrono::steady_clock::now() < deadline) {
    std::string chunk = peer.Read(65536, 5s);
    // An empty read ends the loop early; the totals below then report the shortfall.
    if (chunk.empty()) break;
    received += chunk.size();
    carry += chunk;
    // Reads do not respect packet borders, so only whole packets are checked: of 20000 bytes
    // carried, 16384 are compared and 3616 wait for the next chunk.
    size_t whole = carry.size() / 8192 * 8192;
    for (size_t offset = 0; offset < whole; offset += 8192, ++expected) {
      for (size_t word = 0; word < 8192; word += 4) {
        uint32_t value = 0;
        memcpy(&value, carry.data() + offset + word, 4);
        // `received` already counts this chunk, so subtracting the carried size gives the stream
        // position where `carry` begins.
        ASSERT_EQ(value, expected) << "at byte " << (received - carry.size() + offset + word);
      }
    }
    carry.erase(0, whole);
    if (expected % 256 == 0) std::this_thread::sleep_for(1ms);  // real time: a slow reader
  }
  // The writer uses this function's locals by reference, so it must end before they go.
  writer.join();
  EXPECT_EQ(received, uint64_t{kPackets} * 8192);
  EXPECT_EQ(expected, kPackets);
}

}  // namespace
