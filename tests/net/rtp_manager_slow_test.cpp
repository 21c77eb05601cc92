// The RTP manager over loopback UDP, the long cases: a self-reopening receive socket whose port
// is taken opens once it is freed (the opener tries every 5 s), and a flood of random datagrams
// of every length up to 1500 bytes, read meanwhile, leaves it working.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "net/loop/net_manager.h"
#include "net/rtp/rtp_manager_interface.h"
#include "rtp_header.h"
#include "support/counting_debug_log.h"
#include "support/recording_sync_target.h"
#include "udp_socket.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;

RtpManagerInfo OneReceiveChannel(uint16_t port, bool autoReopen) {
  RtpManagerInfo info;
  info.SampleFreq = 48000;
  info.PacketSmplSize = 24;
  info.AutoReopen = autoReopen;
  RtpRecvChanConfig channel;
  channel.Address1 = SockAddr(L"127.0.0.1", port);
  channel.PayloadType = 94;
  info.RecvChans.push_back(channel);
  return info;
}

rtp_peer::Bytes Packet(uint16_t sequence, uint32_t timestamp) {
  rtp_peer::Bytes packet(12 + 24 * 4);
  rtp_peer::RtpHeader header;
  header.payloadType = 94;
  header.sequence = sequence;
  header.timestamp = timestamp;
  rtp_peer::WriteRtpHeader(header, packet.data());
  return packet;
}

class RtpManagerSlowTest : public ::testing::Test {
 protected:
  void SetUp() override { manager->AddTarget(&target); }
  void TearDown() override { manager->Stop(); }

  ScopedCountingDebugLog log;
  net_test::RecordingSyncTarget target;
  NetManager loop{L"Rtp", true, false};
  std::unique_ptr<IRtpAudioManager> manager = IRtpAudioManager::Create(L"Unit", loop);
  rtp_peer::UdpSocket peer{"127.0.0.1", 0};
};

TEST_F(RtpManagerSlowTest, ABusyPortOpensOnceFreed) {
  auto holder = std::make_optional<rtp_peer::UdpSocket>("127.0.0.1", 0);
  const uint16_t port = holder->Port();
  ASSERT_TRUE(manager->Init(OneReceiveChannel(port, true)).IsOk());  // the failed open is only logged
  ASSERT_TRUE(peer.SendTo("127.0.0.1", port, Packet(1, 24)));
  EXPECT_FALSE(target.WaitFor(1, 300ms));
  holder.reset();
  // Sent until the reopened socket takes one.
  bool received = false;
  for (int i = 0; i < 150 && !received; ++i) {
    ASSERT_TRUE(peer.SendTo("127.0.0.1", port, Packet(static_cast<uint16_t>(2 + i), 48 + 24 * i)));
    received = target.WaitFor(2, 100ms);
  }
  EXPECT_TRUE(received);
}

TEST_F(RtpManagerSlowTest, RandomDatagramsLeaveItWorking) {
  const uint16_t port = rtp_peer::UdpSocket("127.0.0.1", 0).Port();
  ASSERT_TRUE(manager->Init(OneReceiveChannel(port, false)).IsOk());
  std::atomic<bool> flooding{true};
  std::thread reader([&] {
    std::vector<std::vector<float>> planes(2, std::vector<float>(24));
    const std::vector<float*> pointers = {planes[0].data(), planes[1].data()};
    while (flooding.load()) {
      manager->RecvAudio(pointers, 24);
      std::this_thread::yield();
    }
  });
  std::mt19937 random(20261214);
  std::uniform_int_distribution<size_t> length(0, 1500);
  rtp_peer::Bytes datagram;
  for (int i = 0; i < 1'000'000; ++i) {
    datagram.resize(length(random));
    for (uint8_t& byte : datagram) byte = static_cast<uint8_t>(random());
    peer.SendTo("127.0.0.1", port, datagram);
  }
  flooding.store(false);
  reader.join();
  // Still following the stream: a packet a long way past the one before loses and retakes the
  // lock, whatever state the flood left.
  target.TakeNotices();
  ASSERT_TRUE(peer.SendTo("127.0.0.1", port, Packet(0, 0)));
  ASSERT_TRUE(peer.SendTo("127.0.0.1", port, Packet(20000, 0)));
  EXPECT_TRUE(target.WaitForPosition(-1));
}

}  // namespace
