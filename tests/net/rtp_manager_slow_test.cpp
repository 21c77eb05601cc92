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
#include "net/rtp/manager/rtp_manager_interface.h"
#include "net/rtp/rtp_payload_types.h"
#include "rtp_header.h"
#include "support/counting_debug_log.h"
#include "support/free_port.h"
#include "support/recording_sync_target.h"
#include "udp_socket.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;

constexpr uint8_t kStereo16 = PayloadTypeFor(16000, 2);

RtpManagerInfo OneReceiveChannel(uint16_t port, bool autoReopen) {
  RtpManagerInfo info;
  info.SampleFreq = 48000;
  info.PacketSmplSize = 24;
  info.AutoReopen = autoReopen;
  RtpRecvChanConfig channel;
  channel.Address1 = SockAddr(L"127.0.0.1", port);
  channel.PayloadType = kStereo16;
  info.RecvChans.push_back(channel);
  return info;
}

rtp_peer::Bytes SilentPacket(uint16_t sequence, uint32_t timestamp) {
  rtp_peer::Bytes packet(12 + 24 * 4);
  rtp_peer::RtpHeader header;
  header.payloadType = kStereo16;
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
  ASSERT_TRUE(peer.SendTo("127.0.0.1", port, SilentPacket(1, 24)));
  EXPECT_FALSE(target.WaitFor(1, 300ms));
  holder.reset();
  // Sent until the reopened socket takes one.
  bool received = false;
  for (int i = 0; i < 150 && !received; ++i) {
    ASSERT_TRUE(peer.SendTo("127.0.0.1", port, SilentPacket(static_cast<uint16_t>(2 + i), 48 + 24 * i)));
    received = target.WaitFor(2, 100ms);
  }
  EXPECT_TRUE(received);
}

TEST_F(RtpManagerSlowTest, RandomDatagramsLeaveItWorking) {
  // The port was free a moment before the manager binds it, but another program may take it in
  // between, and the manager only logs a failed bind: a packet it hears proves the port its own,
  // or the next free port is tried. Otherwise the flood would go to that program.
  uint16_t port = 0;
  bool bound = false;
  for (int attempt = 0; attempt < 5 && !bound; ++attempt) {
    port = test_support::FreeUdpPort();
    ASSERT_TRUE(manager->Init(OneReceiveChannel(port, false)).IsOk());
    ASSERT_TRUE(peer.SendTo("127.0.0.1", port, SilentPacket(1, 24)));
    bound = target.WaitFor(1, 2s);
  }
  ASSERT_TRUE(bound) << "no port of its own in five attempts";
  // The consumer reads throughout, as the device's clock does: it moves the window on, past
  // whatever sequence number the flood left highest, so that what follows retakes the lock.
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    std::vector<std::vector<float>> planes(2, std::vector<float>(24));
    const std::vector<float*> pointers = {planes[0].data(), planes[1].data()};
    while (reading.load()) {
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
  // Still following the stream: a packet a long way past the one before loses and retakes the
  // lock. The socket's queue may still be full of the flood, and on a loaded machine the loop may
  // still be working through it (each random datagram moves the lock, with its log lines): the
  // pair goes again, for up to 30 s, until the manager has seen it.
  const size_t duringFlood = target.TakeNotices().size();
  bool followed = false;
  for (int i = 0; i < 150 && !followed; ++i) {
    ASSERT_TRUE(peer.SendTo("127.0.0.1", port, SilentPacket(0, 0)));
    ASSERT_TRUE(peer.SendTo("127.0.0.1", port, SilentPacket(20000, 0)));
    followed = target.WaitForPosition(-1, 200ms);
  }
  reading.store(false);
  reader.join();
  EXPECT_TRUE(followed) << duringFlood << " notices during the flood, " << target.Positions().size()
                        << " after it";
}

}  // namespace
