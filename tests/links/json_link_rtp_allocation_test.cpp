// A JSON link that carries RTP allocates nothing per packet in its steady state, over plain TCP
// and over TLS, neither on the thread that sends nor on its socket loop. Two links of one socket
// loop, a client and the server's end of it, stream RTP packets to each other through their
// packet pipes: the test thread fills a packet from a pool and pushes it into each link's out pipe
// (as the capture device does), and each link's socket loop writes its queue into the socket
// (encrypting it for TLS) while the other end's reads the bytes, splits them into frames and
// pushes every frame into its in pipe (as towards the audio client). After a warm-up both threads'
// allocations are counted; the TLS library's own, inside its calls, are measured apart. What
// arrives is checked on the way, so that a path that allocates nothing because it carries nothing
// fails too. A peer that reads nothing makes the link refuse the frames once its socket's queue is
// long: each refusal is counted, never waited out, and allocates nothing either.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/time/clock.h"
#include "links/json_tcp/json_tcp_connect.h"
#include "links/json_tcp/json_tcp_manager.h"
#include "links/packet_pipe_manager.h"
#include "net/loop/net_manager.h"
#include "net/packet_pool.h"
#include "net/tcp/tcp_sock.h"
#include "support/allocation_counter.h"
#include "support/json_link_recorder.h"
#include "support/plain_tcp.h"
#include "support/process_tls.h"
#include "support/stream_debug_log.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;
using links_test::RecordingJsonReceiver;

// 10 ms of 16-bit mono at 48 kHz behind an RTP header.
constexpr size_t kRtpHeaderBytes = 12;
constexpr size_t kPacketBytes = kRtpHeaderBytes + 960;
constexpr uint8_t kPayloadType = 96;
constexpr int kWarmUpPackets = 300;
constexpr int kCountedPackets = 500;
constexpr size_t kPacketsKept = 32;  // as an RTP sender keeps

// An RTP packet from the pool whose sequence number is `sequence` and whose payload follows from
// it.
PacketPtr RtpPacket(PacketPool& pool, uint16_t sequence) {
  PacketPtr packet = pool.Get();
  packet->Resize(kPacketBytes);
  uint8_t* bytes = packet->GetData();
  bytes[0] = 0x80;
  bytes[1] = kPayloadType;
  bytes[2] = static_cast<uint8_t>(sequence >> 8);
  bytes[3] = static_cast<uint8_t>(sequence);
  for (size_t at = kRtpHeaderBytes; at < kPacketBytes; ++at) bytes[at] = static_cast<uint8_t>(sequence + at);
  return packet;
}

bool IsRtpPacket(const Packet& packet, uint16_t sequence) {
  if (packet.GetSize() != kPacketBytes) return false;
  const uint8_t* bytes = packet.GetData();
  if (bytes[1] != kPayloadType || bytes[2] != static_cast<uint8_t>(sequence >> 8) ||
      bytes[3] != static_cast<uint8_t>(sequence)) {
    return false;
  }
  for (size_t at = kRtpHeaderBytes; at < kPacketBytes; ++at) {
    if (bytes[at] != static_cast<uint8_t>(sequence + at)) return false;
  }
  return true;
}

// Takes what a link pushes into its in pipe, as the audio client does, checks that each packet
// comes whole and in order, and lets it go. Runs on the socket loop: allocates nothing.
class RtpSink final : public IPacketPipeReceiver {
 public:
  void OnPipePacket(PacketPtr& packet) override {
    std::lock_guard lock(_mutex);
    if (!IsRtpPacket(*packet, static_cast<uint16_t>(_count))) ++_wrong;
    ++_count;
    packet.reset();
    _changed.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, 10s, [&] { return _count >= count; });
  }
  int Wrong() {
    std::lock_guard lock(_mutex);
    return _wrong;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  int _count = 0;
  int _wrong = 0;
};

class JsonLinkRtpAllocationTest : public ::testing::TestWithParam<bool> {
 protected:
  JsonLinkRtpAllocationTest() {
    Init(*_server, _serverReceiver);
    Init(*_client, _clientReceiver);
    EXPECT_TRUE(_server->Start().IsOk());
    ErrInfo listening = _server->StartListen(SockAddr(L"127.0.0.1", 0), GetParam());
    EXPECT_TRUE(listening.IsOk()) << listening.GetText().c_str();
  }
  ~JsonLinkRtpAllocationTest() override { _loop.Stop(); }

  static void Init(JsonTcpManager& manager, RecordingJsonReceiver& receiver) {
    JsonTcpManagerParams params;
    params.Receiver = &receiver;
    EXPECT_TRUE(manager.Init(params).IsOk());
  }

  // Before the links' TLS sessions: the server's files and a client that trusts them.
  net_test::ProcessTls& _tls = net_test::ProcessTls::Get();
  net_test::ScopedStreamDebugLog _log;
  // Held still, so that no keep-alive message passes during the count.
  foundation::ManualClock _clock;
  foundation::ScopedClock _scopedClock{_clock};
  NetManager _loop{L"Links", true, false};
  PacketPipeManager _pipes;
  RecordingJsonReceiver _serverReceiver;
  RecordingJsonReceiver _clientReceiver;
  // What each end's in pipe takes; they outlive the loop's last callback.
  RtpSink _atServer;
  RtpSink _atClient;
  std::shared_ptr<JsonTcpManager> _server = JsonTcpManager::Create(ComponentInfo{L"Server"}, 1, _loop, nullptr);
  std::shared_ptr<JsonTcpManager> _client = JsonTcpManager::Create(ComponentInfo{L"Client"}, 2, _loop, nullptr);
};

TEST_P(JsonLinkRtpAllocationTest, RtpBothWaysAllocatesNothingOnTheSendingThreadOrTheSocketLoopAfterTheWarmUp) {
  JsonTcpConnectPtr client;
  ErrInfo made = _client->CreateClientConnect(client, SockAddr(), _server->GetListenAddress(), L"server", GetParam(),
                                              L"127.0.0.1");
  ASSERT_TRUE(made.IsOk()) << made.GetText().c_str();
  ASSERT_TRUE(_clientReceiver.WaitFor("connected"));
  ASSERT_TRUE(_serverReceiver.WaitFor("incoming"));
  const JsonTcpConnectPtr server = _serverReceiver.Events("incoming").back().connect;

  client->SetOutPipe(_pipes, L"client-out");
  client->SetInPipe(_pipes, L"client-in");
  server->SetOutPipe(_pipes, L"server-out");
  server->SetInPipe(_pipes, L"server-in");
  _pipes.RegisterReceiver(L"client-in", &_atClient)->AddReceiver(&_atClient, &_atClient);
  _pipes.RegisterReceiver(L"server-in", &_atServer)->AddReceiver(&_atServer, &_atServer);
  const int capture = 0;
  std::shared_ptr<PacketPipe> fromClient = _pipes.RegisterReceiver(L"client-out", &capture);
  std::shared_ptr<PacketPipe> fromServer = _pipes.RegisterReceiver(L"server-out", &capture);
  const std::shared_ptr<PacketPool> pool = PacketPool::Create(kPacketBytes, kPacketsKept);

  ASSERT_TRUE(test_support::TlsLibraryAllocationsTold());
  const int loopThread = static_cast<int>(_loop.GetServiceThreadId());
  std::unique_ptr<test_support::AllocationWindow> window;
  uint64_t sends = 0;
  for (int sent = 0; sent < kWarmUpPackets + kCountedPackets; ++sent) {
    if (sent == kWarmUpPackets) window = std::make_unique<test_support::AllocationWindow>();
    {
      const test_support::ThisThreadAllocations send;
      fromClient->Push(RtpPacket(*pool, static_cast<uint16_t>(sent)));
      fromServer->Push(RtpPacket(*pool, static_cast<uint16_t>(sent)));
      if (window) sends += send.Count();
    }
    // One packet at a time each way, as audio comes: every one is its own read and write.
    ASSERT_TRUE(_atServer.WaitFor(sent + 1)) << "packet " << sent << " to the server";
    ASSERT_TRUE(_atClient.WaitFor(sent + 1)) << "packet " << sent << " to the client";
  }
  std::vector<test_support::ThreadAllocations> threads = window->Stop();

  EXPECT_EQ(_atServer.Wrong(), 0);
  EXPECT_EQ(_atClient.Wrong(), 0);
  EXPECT_EQ(sends, 0u) << "the sending thread's pushes allocated";
  std::erase_if(threads, [&](const test_support::ThreadAllocations& thread) { return thread.tid != loopThread; });
  const uint64_t ours = threads.empty() ? 0 : threads.front().count;
  const uint64_t tlsLibrary = threads.empty() ? 0 : threads.front().tlsLibrary;
  std::printf("[ FIGURES  ] socket loop, per packet each way: %.2f allocations, %.2f more by the TLS library\n",
              double(ours) / kCountedPackets, double(tlsLibrary) / kCountedPackets);
  EXPECT_EQ(ours, 0u) << test_support::DescribeAllocations(threads, {"NetLoop"});
  EXPECT_EQ(std::static_pointer_cast<JsonTcpConnect>(client)->GetRefusedBinPackets(), 0u);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, JsonLinkRtpAllocationTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Tls" : "Tcp"; });

// A peer that reads nothing: once its socket's queue is past the link's drain length, every
// packet of the pipe is refused at once and counted, and a refusal allocates nothing.
TEST(JsonLinkRtpRefusalTest, APeerThatReadsNothingHasEachPacketRefusedCountedAndNothingAllocated) {
  net_test::ScopedStreamDebugLog log;
  // Held still: the refusals' error state writes its line of the minute when a wall-clock minute
  // turns, which is not a refusal's cost, and a count over real time would meet it now and then.
  foundation::ManualClock clock;
  foundation::ScopedClock scopedClock{clock};
  NetManager loop{L"Links", true, false};
  RecordingJsonReceiver receiver;
  const std::shared_ptr<JsonTcpManager> manager = JsonTcpManager::Create(ComponentInfo{L"Links"}, 7, loop, nullptr);
  JsonTcpManagerParams params;
  params.Receiver = &receiver;
  ASSERT_TRUE(manager->Init(params).IsOk());
  ASSERT_TRUE(manager->Start().IsOk());
  net_test::PlainListener listener;
  JsonTcpConnectPtr link;
  ASSERT_TRUE(manager->CreateClientConnect(link, SockAddr(), listener.Address(), L"peer", false, L"").IsOk());
  net_test::PlainConnection peer = listener.Accept();
  ASSERT_TRUE(peer.IsValid());
  ASSERT_TRUE(receiver.WaitFor("connected"));
  // A small kernel send buffer at the link's end: autotuned, it would grow by megabytes and take
  // the link's queue away while the test pushes, on a loaded machine most of all.
  const int sendBuffer = 4096;
  ASSERT_EQ(setsockopt(dynamic_cast<TcpSock&>(*link->GetSocket()).GetHandle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer,
                       sizeof sendBuffer),
            0);
  PacketPipeManager pipes;
  link->SetOutPipe(pipes, L"out");
  const int sender = 0;
  const std::shared_ptr<PacketPipe> out = pipes.RegisterReceiver(L"out", &sender);
  const std::shared_ptr<PacketPool> pool = PacketPool::Create(kPacketBytes, kPacketsKept);
  const auto& connect = static_cast<const JsonTcpConnect&>(*link);

  // The kernel's buffers fill, then the socket's queue, until the link starts to refuse.
  int pushed = 0;
  for (; connect.GetRefusedBinPackets() == 0 && pushed < 1'000'000; ++pushed) {
    out->Push(RtpPacket(*pool, static_cast<uint16_t>(pushed)));
  }
  ASSERT_EQ(connect.GetRefusedBinPackets(), 1u);
  for (int i = 0; i < kWarmUpPackets; ++i) out->Push(RtpPacket(*pool, static_cast<uint16_t>(i)));

  test_support::AllocationWindow window;
  uint64_t refused = 0;
  uint64_t refusalAllocations = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCountedPackets; ++i) {
    PacketPtr packet = RtpPacket(*pool, static_cast<uint16_t>(i));
    const uint64_t refusedBefore = connect.GetRefusedBinPackets();
    const test_support::ThisThreadAllocations push;
    out->Push(packet);
    const uint64_t allocated = push.Count();
    if (connect.GetRefusedBinPackets() == refusedBefore) continue;
    ++refused;
    refusalAllocations += allocated;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  const auto threads = window.Stop();
  EXPECT_EQ(refused, static_cast<uint64_t>(kCountedPackets));
  EXPECT_EQ(refusalAllocations, 0u) << test_support::DescribeAllocations(threads, {"links_tests"});
  EXPECT_LT(took, 5s) << "a refusal waits for nothing";
  link->Close();
  loop.Stop();
}

}  // namespace
