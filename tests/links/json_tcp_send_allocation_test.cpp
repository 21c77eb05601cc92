// The sending side of a control link that carries RTP allocates nothing per packet on the thread
// that sends, as a capture device's thread does: a packet from a pool like the sender's, pushed
// into the link's out pipe, leaves as a binary frame (header and payload queued on the socket, or
// put into the TLS socket's plaintext ring) and reaches the other end's in pipe. After a warm-up
// only the pushing thread's own work is counted, not its waits for the far end. A peer that reads
// nothing makes the link refuse the frames once its socket's queue is long: each refusal is
// counted, never waited out, and allocates nothing either.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "links/json_tcp/json_tcp_connect.h"
#include "links/json_tcp/json_tcp_manager.h"
#include "links/packet_pipe_manager.h"
#include "net/loop/net_manager.h"
#include "net/packet_pool.h"
#include "support/allocation_counter.h"
#include "support/json_link_recorder.h"
#include "support/plain_tcp.h"
#include "support/process_tls.h"
#include "support/stream_debug_log.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;
using links_test::PipeSink;
using links_test::RecordingJsonReceiver;

constexpr size_t kPayloadBytes = 972;  // 5 ms of 16-bit stereo at 48 kHz with its RTP header
constexpr size_t kPacketsKept = 32;    // as an RTP sender keeps
constexpr int kWarmUpPackets = 200;
constexpr int kCountedPackets = 1000;
constexpr int kBatch = 10;  // packets pushed before the far end is waited for

// The sender's side of a frame: a pooled packet filled and pushed into the pipe.
void PushOne(PacketPool& pool, PacketPipe& pipe, int index) {
  PacketPtr packet = pool.Get();
  packet->Resize(kPayloadBytes);
  packet->GetData()[0] = static_cast<uint8_t>(index);
  pipe.Push(packet);
}

class JsonTcpSendAllocationTest : public ::testing::TestWithParam<bool> {
 protected:
  JsonTcpSendAllocationTest() {
    _server = JsonTcpManager::Create(ComponentInfo{L"Server"}, 1, _loop, nullptr);
    _client = JsonTcpManager::Create(ComponentInfo{L"Client"}, 2, _loop, nullptr);
    Init(*_server, _serverReceiver);
    Init(*_client, _clientReceiver);
    EXPECT_TRUE(_server->Start().IsOk());
    ErrInfo listening = _server->StartListen(SockAddr(L"127.0.0.1", 0), GetParam());
    EXPECT_TRUE(listening.IsOk()) << listening.GetText().c_str();
  }
  ~JsonTcpSendAllocationTest() override { _loop.Stop(); }

  static void Init(JsonTcpManager& manager, RecordingJsonReceiver& receiver) {
    JsonTcpManagerParams params;
    params.Receiver = &receiver;
    EXPECT_TRUE(manager.Init(params).IsOk());
  }

  net_test::ScopedStreamDebugLog _log;
  net_test::ProcessTls& _tls = net_test::ProcessTls::Get();
  NetManager _loop{L"Links", true, false};
  PacketPipeManager _pipes;
  RecordingJsonReceiver _serverReceiver;
  RecordingJsonReceiver _clientReceiver;
  std::shared_ptr<JsonTcpManager> _server;
  std::shared_ptr<JsonTcpManager> _client;
};

TEST_P(JsonTcpSendAllocationTest, APacketPushedIntoTheLinkAllocatesNothingOnTheSendingThread) {
  JsonTcpConnectPtr link;
  ErrInfo made =
      _client->CreateClientConnect(link, SockAddr(), _server->GetListenAddress(), L"server", GetParam(), L"127.0.0.1");
  ASSERT_TRUE(made.IsOk()) << made.GetText().c_str();
  ASSERT_TRUE(_clientReceiver.WaitFor("connected"));
  ASSERT_TRUE(_serverReceiver.WaitFor("incoming"));
  PipeSink sink;
  _serverReceiver.Events("incoming")[0].connect->SetInPipe(_pipes, L"in");
  _pipes.RegisterReceiver(L"in", &sink)->AddReceiver(&sink, &sink);
  link->SetOutPipe(_pipes, L"out");
  const int sender = 0;
  const std::shared_ptr<PacketPipe> out = _pipes.RegisterReceiver(L"out", &sender);
  const std::shared_ptr<PacketPool> pool = PacketPool::Create(kPayloadBytes, kPacketsKept);

  test_support::AllocationWindow window;
  uint64_t counted = 0;
  for (int i = 0; i < kWarmUpPackets + kCountedPackets; ++i) {
    {
      test_support::ThisThreadAllocations push;
      PushOne(*pool, *out, i);
      if (i >= kWarmUpPackets) counted += push.Count();
    }
    // As a sender paces its packets, the far end takes each batch before the next.
    if ((i + 1) % kBatch == 0) {
      ASSERT_TRUE(sink.WaitFor(static_cast<size_t>(i + 1))) << i;
    }
  }
  const auto threads = window.Stop();
  EXPECT_EQ(counted, 0u) << test_support::DescribeAllocations(threads, {"links_tests"});
  const auto payloads = sink.Payloads();
  ASSERT_EQ(payloads.size(), static_cast<size_t>(kWarmUpPackets + kCountedPackets));
  for (size_t i = 0; i < payloads.size(); ++i) {
    ASSERT_EQ(payloads[i].size(), kPayloadBytes);
    ASSERT_EQ(static_cast<uint8_t>(payloads[i][0]), static_cast<uint8_t>(i));
  }
  EXPECT_EQ(std::static_pointer_cast<JsonTcpConnect>(link)->GetRefusedBinPackets(), 0u);
  link->Close();
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, JsonTcpSendAllocationTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Tls" : "Tcp"; });

// A peer that reads nothing: once its socket's queue is past the link's drain length, every
// packet of the pipe is refused at once and counted, and a refusal allocates nothing.
TEST(JsonTcpSendRefusalTest, APeerThatReadsNothingHasEachPacketRefusedCountedAndNothingAllocated) {
  net_test::ScopedStreamDebugLog log;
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
  PacketPipeManager pipes;
  link->SetOutPipe(pipes, L"out");
  const int sender = 0;
  const std::shared_ptr<PacketPipe> out = pipes.RegisterReceiver(L"out", &sender);
  const std::shared_ptr<PacketPool> pool = PacketPool::Create(kPayloadBytes, kPacketsKept);
  const auto& connect = static_cast<const JsonTcpConnect&>(*link);

  // The kernel's buffers fill, then the socket's queue, until the link starts to refuse.
  int pushed = 0;
  for (; connect.GetRefusedBinPackets() == 0 && pushed < 1'000'000; ++pushed) PushOne(*pool, *out, pushed);
  ASSERT_EQ(connect.GetRefusedBinPackets(), 1u);
  for (int i = 0; i < kWarmUpPackets; ++i) PushOne(*pool, *out, i);

  test_support::AllocationWindow window;
  const test_support::ThisThreadAllocations refusals;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCountedPackets; ++i) PushOne(*pool, *out, i);
  const auto took = std::chrono::steady_clock::now() - start;
  const uint64_t allocated = refusals.Count();
  const auto threads = window.Stop();
  EXPECT_EQ(allocated, 0u) << test_support::DescribeAllocations(threads, {"links_tests"});
  EXPECT_EQ(connect.GetRefusedBinPackets(), static_cast<uint64_t>(1 + kWarmUpPackets + kCountedPackets));
  EXPECT_LT(took, 5s) << "a refusal waits for nothing";
  link->Close();
  loop.Stop();
}

}  // namespace
