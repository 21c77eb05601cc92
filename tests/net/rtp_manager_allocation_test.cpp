// The RTP manager's audio path allocates nothing in its steady state, as a network audio unit's
// controller drives it: two receive channels fed by a plain UDP socket on loopback, one packet
// per channel per tick, and each tick RecvAudio and SendAudio on the test thread, whose two send
// channels go back to the plain socket. After a warm-up, the ticks and the socket loop's receive
// of every datagram are counted; neither may allocate once. What is received and sent is checked
// on the way, so that a path that allocates nothing because it does nothing fails too.

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/loop/net_manager.h"
#include "net/rtp/manager/rtp_manager_interface.h"
#include "net/rtp/rtp_payload_types.h"
#include "rtp_header.h"
#include "support/allocation_counter.h"
#include "support/free_port.h"
#include "udp_socket.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;

constexpr unsigned kUnitPacketFrames = 192;  // one unit packet: 4 ms at 48 kHz
constexpr unsigned kStreams = 2;   // stereo channels each way
constexpr size_t kPacketBytes = rtp_peer::kRtpHeaderBytes + kUnitPacketFrames * 2 * 3;
constexpr uint32_t kWindow = 4;
const std::string kLoopback = "127.0.0.1";  // made before the counting starts
constexpr uint32_t kStartPos = 2;
constexpr int kWarmUpTicks = 200;
constexpr int kCountedTicks = 1000;

// The manager's clock: the newest timestamp it announced, waited for on a condition variable.
class ClockTarget : public ISyncTarget {
 public:
  void OnSync(ISyncSource* /*source*/, int64_t position, uint32_t /*rate*/) override {
    std::lock_guard<std::mutex> lock(_mutex);
    if (position > _position) _position = position;
    _changed.notify_all();
  }
  bool WaitFor(int64_t position) {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, 5s, [&] { return _position >= position; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  int64_t _position = -1;
};

// Stereo 24-bit packet `tick` of stream `stream`: every sample of it holds Sample(tick, stream).
int32_t Sample(int tick, unsigned stream) { return (tick % 1000 + 1) * 1000 + static_cast<int32_t>(stream); }

// Each datagram's timestamp is newer than the one before, so that the clock says when each has
// arrived (the manager takes the newest of all streams' timestamps).
int64_t Timestamp(int tick, unsigned stream) { return int64_t{tick} * kUnitPacketFrames + stream; }

std::vector<uint8_t> UnitPacket(int tick, unsigned stream) {
  std::vector<uint8_t> packet(kPacketBytes);
  rtp_peer::RtpHeader header;
  header.payloadType = kPayloadTypePcm24Stereo48k;
  header.sequence = static_cast<uint16_t>(tick);
  header.timestamp = static_cast<uint32_t>(Timestamp(tick, stream));
  rtp_peer::WriteRtpHeader(header, packet.data());
  const int32_t sample = Sample(tick, stream);
  for (size_t at = rtp_peer::kRtpHeaderBytes; at < packet.size(); at += 3) {
    packet[at] = static_cast<uint8_t>(sample >> 16);
    packet[at + 1] = static_cast<uint8_t>(sample >> 8);
    packet[at + 2] = static_cast<uint8_t>(sample);
  }
  return packet;
}

std::string ThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

TEST(RtpManagerAllocationTest, UnitTicksAndTheirDatagramsAllocateNothingAfterTheWarmUp) {
  NetManager loop{L"RtpAlloc", true, false};
  std::unique_ptr<IRtpAudioManager> manager = IRtpAudioManager::Create(L"Unit", loop);
  ClockTarget clock;
  manager->AddTarget(&clock);
  rtp_peer::UdpSocket unit(kLoopback, 0);

  RtpManagerInfo info;
  info.SampleFreq = 48000;
  info.PacketSmplSize = kUnitPacketFrames;
  info.RecvBufferSize = kWindow;
  info.RecvStartPos = kStartPos;
  std::array<uint16_t, kStreams> ports{};
  for (unsigned s = 0; s < kStreams; ++s) {
    ports[s] = test_support::FreeUdpPort();
    RtpRecvChanConfig receive;
    receive.Address1 = SockAddr(L"127.0.0.1", ports[s]);
    receive.PayloadType = kPayloadTypeNone;  // two channels, whatever the unit sends
    info.RecvChans.push_back(receive);
    RtpSendChanConfig send;
    send.Address1 = SockAddr(L"127.0.0.1", unit.Port());
    send.PayloadType = kPayloadTypePcm24Stereo48k;
    info.SendChans.push_back(send);
  }
  ASSERT_TRUE(manager->Init(info).IsOk());
  ASSERT_TRUE(manager->Start().IsOk());

  // Everything the ticks use is made before them.
  constexpr int kTicks = kWarmUpTicks + kCountedTicks;
  std::vector<std::array<std::vector<uint8_t>, kStreams>> datagrams(kTicks);
  for (int tick = 0; tick < kTicks; ++tick) {
    for (unsigned s = 0; s < kStreams; ++s) datagrams[tick][s] = UnitPacket(tick, s);
  }
  std::vector<std::vector<float>> samples(2 * kStreams, std::vector<float>(kUnitPacketFrames));
  std::vector<float*> capture;
  std::vector<const float*> playback;
  for (std::vector<float>& plane : samples) {
    capture.push_back(plane.data());
    playback.push_back(plane.data());
  }
  std::vector<uint8_t> sent(2048);

  int wrongCaptures = 0;
  int wrongSends = 0;
  int sends = 0;
  uint64_t tickAllocations = 0;
  std::unique_ptr<test_support::AllocationWindow> window;
  for (int tick = 0; tick < kTicks; ++tick) {
    if (tick == kWarmUpTicks) window = std::make_unique<test_support::AllocationWindow>();
    // One datagram at a time, so that every packet is in before the tick that reads it.
    for (unsigned s = 0; s < kStreams; ++s) {
      ASSERT_TRUE(unit.SendTo(kLoopback, ports[s], datagrams[tick][s]));
      ASSERT_TRUE(clock.WaitFor(Timestamp(tick, s))) << "tick " << tick << ", stream " << s;
    }

    // The tick, as the controller runs it on the loop's thread: receive, then send what came in.
    {
      test_support::ThisThreadAllocations ticking;
      manager->RecvAudio(capture, kUnitPacketFrames);
      manager->SendAudio(playback, kUnitPacketFrames);
      if (window) tickAllocations += ticking.Count();
    }

    // The window hands out the packet that came kStartPos ticks ago.
    const int played = tick - static_cast<int>(kStartPos);
    for (unsigned c = 0; c < 2 * kStreams; ++c) {
      const float expected = played < 0 ? 0.0f : static_cast<float>(Sample(played, c / 2)) / 8388607.0f;
      if (std::fabs(samples[c][0] - expected) > 1e-6f || std::fabs(samples[c][kUnitPacketFrames - 1] - expected) > 1e-6f) {
        ++wrongCaptures;
      }
    }
    for (ssize_t n; (n = unit.TryReceive(sent.data(), sent.size())) >= 0; ++sends) {
      rtp_peer::RtpHeader header;
      if (static_cast<size_t>(n) != kPacketBytes || !rtp_peer::ReadRtpHeader(sent.data(), sent.size(), header) ||
          header.payloadType != kPayloadTypePcm24Stereo48k) {
        ++wrongSends;
      }
    }
  }
  const std::vector<test_support::ThreadAllocations> threads = window->Stop();

  // Other threads may share the test thread's name; its own entry is the one with its id.
  std::vector<test_support::ThreadAllocations> mine = threads;
  std::erase_if(mine, [](const test_support::ThreadAllocations& t) { return t.tid != gettid(); });
  EXPECT_EQ(tickAllocations, 0u) << test_support::DescribeAllocations(mine, {ThreadName()});
  uint64_t loopAllocations = 0;
  for (const test_support::ThreadAllocations& thread : threads) {
    if (thread.name == "NetLoop" || thread.name == "NetPost") loopAllocations += thread.count;
  }
  EXPECT_EQ(loopAllocations, 0u) << test_support::DescribeAllocations(threads, {"NetLoop", "NetPost"});
  EXPECT_EQ(wrongCaptures, 0);
  EXPECT_EQ(wrongSends, 0);
  // Loopback loses nothing at this pace, but a send buffer that filled for a moment may drop one.
  EXPECT_GE(sends, 2 * kTicks - 10);
  manager->Stop();
}

}  // namespace
