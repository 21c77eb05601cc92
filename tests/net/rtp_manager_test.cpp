// The RTP manager over loopback UDP, fed and read by the RTP test peer's plain sockets and header
// code (written from the wire format, apart from this one): the lock onto the stream and where
// packets land in the window, wrap-around, loss and relock, duplicates and old timestamps, the
// audio planes both ways, the send counters and destinations, and tshark's reading of what the
// manager sends; and how often the lines of the lock and of a channel's stream come when a peer
// changes them with every packet.

#include "net/rtp/manager/rtp_manager_interface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/time/clock.h"
#include "net/loop/net_manager.h"
#include "net/rtp/channels/rtp_recv_chan.h"
#include "net/rtp/manager/rtp_recv_sync.h"
#include "net/rtp/rtp_payload_types.h"
#include "platform/sockets/socket_errors.h"
#include "pcap_file.h"
#include "rtp_header.h"
#include "support/counting_debug_log.h"
#include "support/free_port.h"
#include "support/manual_clock_in_place.h"
#include "support/recording_sync_target.h"
#include "support/temp_folder.h"
#include "udp_socket.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;
using test_support::FreeUdpPort;
using rtp_peer::Bytes;

constexpr uint8_t kStereo16 = PayloadTypeFor(16000, 2);
constexpr uint8_t kStereo24 = kPayloadTypePcm24Stereo48k;
constexpr unsigned kFrames = 24;

SockAddr Loopback(uint16_t port) { return SockAddr(L"127.0.0.1", port); }

// A stereo 16-bit packet whose samples all hold `sample`.
Bytes StereoPacket(uint16_t sequence, uint32_t timestamp, int16_t sample, unsigned frames = kFrames) {
  Bytes packet(rtp_peer::kRtpHeaderBytes + frames * 4);
  rtp_peer::RtpHeader header;
  header.payloadType = kStereo16;
  header.sequence = sequence;
  header.timestamp = timestamp;
  rtp_peer::WriteRtpHeader(header, packet.data());
  for (size_t at = rtp_peer::kRtpHeaderBytes; at < packet.size(); at += 2) {
    packet[at] = static_cast<uint8_t>(sample);
    packet[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8);
  }
  return packet;
}

uint16_t SequenceOf(const SharedPacketPtr& packet) {
  rtp_peer::RtpHeader header;
  EXPECT_TRUE(rtp_peer::ReadRtpHeader(packet->GetData(), packet->GetSize(), header));
  return header.sequence;
}

class RtpManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { manager->AddTarget(&target); }
  void TearDown() override { manager->Stop(); }

  // One receive channel per port, each expecting stereo 16-bit.
  RtpManagerInfo ReceiveInfo(uint32_t bufferSize, uint32_t startPos, std::vector<uint16_t> ports) {
    RtpManagerInfo info;
    info.SampleFreq = 48000;
    info.PacketSmplSize = kFrames;
    info.RecvBufferSize = bufferSize;
    info.RecvStartPos = startPos;
    for (uint16_t channelPort : ports) {
      RtpRecvChanConfig channel;
      channel.Address1 = Loopback(channelPort);
      channel.PayloadType = kStereo16;
      info.RecvChans.push_back(channel);
    }
    return info;
  }
  void Send(const Bytes& packet, uint16_t to) { ASSERT_TRUE(peer.SendTo("127.0.0.1", to, packet)); }
  // Consumes `count` window positions and returns the first channel's packet of each.
  std::vector<SharedPacketPtr> Consume(size_t count) {
    std::vector<SharedPacketPtr> first;
    RtpPacketList packets;
    for (size_t i = 0; i < count; ++i) {
      manager->GetRecvPackets(packets);
      first.push_back(packets.empty() ? nullptr : SharedPacketPtr(std::move(packets[0])));
    }
    return first;
  }

  ScopedCountingDebugLog log;
  net_test::RecordingSyncTarget target;
  NetManager loop{L"Rtp", true, false};
  std::unique_ptr<IRtpAudioManager> manager = IRtpAudioManager::Create(L"Unit", loop);
  rtp_peer::UdpSocket peer{"127.0.0.1", 0};
  uint16_t port = FreeUdpPort();
};

class RtpManagerClockTest : public test_support::ManualClockInPlace, public RtpManagerTest {};

TEST_F(RtpManagerClockTest, TheFirstPacketLocksAndComesOutAtTheStartPosition) {
  ASSERT_TRUE(manager->Init(ReceiveInfo(9, 5, {port})).IsOk());
  Send(StereoPacket(1000, 5000, 1), port);
  ASSERT_TRUE(target.WaitFor(2));
  const auto notices = target.TakeNotices();
  EXPECT_EQ(notices[0].position, -1);
  EXPECT_EQ(notices[1].position, 5000);
  for (const auto& notice : notices) {
    EXPECT_EQ(notice.rate, 48000u);
    EXPECT_EQ(notice.source, static_cast<ISyncSource*>(manager.get()));
  }
  EXPECT_TRUE(log.Log().HasLine(L"Unit: RTP sync LOCK: SeqNumPos=995, SeqNum=1000, PosInBuf=5"));

  const auto packets = Consume(6);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(packets[i], nullptr) << i;
  ASSERT_NE(packets[5], nullptr);
  EXPECT_EQ(SequenceOf(packets[5]), 1000);
  EXPECT_EQ(packets[5]->GetSize(), 12u + kFrames * 4);
  EXPECT_TRUE(manager->IsStreamOk(0));
  EXPECT_FALSE(manager->IsStreamOk(1));  // no such channel
  EXPECT_EQ(log.Log().CountContaining(L"Unit.Recv[0]: Stream OK"), 1u);
  clock.AdvanceMs(1000);  // a second after that line
  Consume(1);
  EXPECT_FALSE(manager->IsStreamOk(0));
  EXPECT_EQ(log.Log().CountContaining(L"Unit.Recv[0]: Stream ERROR"), 1u);
}

// Sequence numbers that wrap, a duplicate (which replaces the stored copy) and a packet whose
// timestamp goes back: no loss, and only newer timestamps are announced.
TEST_F(RtpManagerTest, WrapDuplicatesAndOldTimestamps) {
  ASSERT_TRUE(manager->Init(ReceiveInfo(16, 5, {port})).IsOk());
  Send(StereoPacket(65534, 100, 1), port);
  Send(StereoPacket(65535, 124, 2), port);
  Send(StereoPacket(0, 148, 3), port);
  Send(StereoPacket(1, 172, 4), port);
  Send(StereoPacket(1, 172, 5), port);  // duplicate
  Send(StereoPacket(2, 148, 6), port);  // timestamp back
  Send(StereoPacket(3, 220, 7), port);
  ASSERT_TRUE(target.WaitFor(6));
  EXPECT_EQ(target.Positions(), (std::vector<int64_t>{-1, 100, 124, 148, 172, 220}));
  EXPECT_EQ(log.Log().CountContaining(L"RTP sync LOST"), 0u);

  const auto packets = Consume(10);
  const uint16_t expected[] = {65534, 65535, 0, 1, 2};
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_NE(packets[5 + i], nullptr) << i;
    EXPECT_EQ(SequenceOf(packets[5 + i]), expected[i]);
  }
  EXPECT_EQ(packets[8]->GetData()[12], 5);  // the duplicate's copy
}

TEST_F(RtpManagerClockTest, LossAndRelock) {
  // Each loss comes a second after the last lock line: none is left out.
  ASSERT_TRUE(manager->Init(ReceiveInfo(9, 5, {port})).IsOk());
  // A packet a whole window ahead.
  Send(StereoPacket(100, 1000, 1), port);
  ASSERT_TRUE(target.WaitFor(2));
  clock.AdvanceMs(1000);
  Send(StereoPacket(109, 2000, 2), port);
  ASSERT_TRUE(target.WaitFor(4));
  EXPECT_EQ(target.Positions(), (std::vector<int64_t>{-1, 1000, -1, 2000}));
  EXPECT_TRUE(log.Log().HasLine(L"Unit: RTP sync LOST: SeqNumPos=95, SeqNum=109, seq_num=109, old_seq_num=100, PosInBuf=14"));
  EXPECT_TRUE(log.Log().HasLine(L"Unit: RTP sync LOCK: SeqNumPos=104, SeqNum=109, PosInBuf=5"));
  auto packets = Consume(6);
  ASSERT_NE(packets[5], nullptr);
  EXPECT_EQ(SequenceOf(packets[5]), 109);

  // The consumer is now at 110: the next packet lands at the read position.
  Send(StereoPacket(110, 2024, 3), port);
  ASSERT_TRUE(target.WaitFor(5));
  packets = Consume(2);
  ASSERT_NE(packets[0], nullptr);
  EXPECT_EQ(SequenceOf(packets[0]), 110);
  EXPECT_EQ(log.Log().CountContaining(L"RTP sync LOST"), 1u);

  // The consumer has gone past everything received: a late packet loses the lock.
  clock.AdvanceMs(1000);
  Send(StereoPacket(111, 2048, 4), port);
  ASSERT_TRUE(target.WaitFor(7));
  EXPECT_EQ(log.Log().CountContaining(L"RTP sync LOST"), 2u);
  EXPECT_TRUE(log.Log().HasLine(L"Unit: RTP sync LOCK: SeqNumPos=106, SeqNum=111, PosInBuf=5"));
}

// A peer that makes every packet lose the lock, 100 packets a second for ten seconds: each one
// still takes the lock afresh and tells the targets, but the LOST and LOCK lines come about once
// a second, the LOCK line saying how many locks were left out since the last.
TEST(RtpRecvSyncTest, LossesWithEveryPacketAreLoggedAboutOnceASecond) {
  struct Case {
    const char* name;
    uint16_t step;          // between the packets' sequence numbers
    uint32_t consumedEach;  // window positions consumed between packets
  };
  const Case cases[] = {
      {"every packet a window ahead", 20, 0},
      {"the consumer past every packet", 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    foundation::ManualClock clock;
    const foundation::ScopedClock scoped(clock);
    ScopedCountingDebugLog log;
    RtpRecvSync sync(L"Unit", GetEnvironmentDebugLog());
    sync.SetWindow(9, 5);
    int locks = 0;
    for (int i = 0; i < 1000; ++i) {
      sync.Take(static_cast<uint16_t>(i * c.step), static_cast<uint32_t>(i * 24), [&locks] { ++locks; });
      for (uint32_t k = 0; k < c.consumedEach; ++k) sync.Advance();
      clock.AdvanceMs(10);
    }
    EXPECT_EQ(locks, 1000);
    EXPECT_GE(log.Log().CountContaining(L"Unit: RTP sync LOST"), 8u);
    EXPECT_LE(log.Log().CountContaining(L"Unit: RTP sync LOST"), 10u);
    EXPECT_GE(log.Log().CountContaining(L"Unit: RTP sync LOCK"), 9u);
    EXPECT_LE(log.Log().CountContaining(L"Unit: RTP sync LOCK"), 11u);
    EXPECT_TRUE(log.Log().HasLineContaining(L"PosInBuf=5 (99 more left out)"));
  }
}

// A unit that sends every other packet of a channel, 100 reads a second for ten seconds: its
// stream state changes with every read, and about one line a second follows it, saying how many
// changes were left out; once the packets come again, the log shows the stream OK within a second.
TEST_F(RtpManagerClockTest, AStreamThatComesAndGoesWithEveryReadIsLoggedAboutOnceASecond) {
  RtpRecvChanInfoEx info;
  info.RingSize = 4;
  const auto channel = RtpRecvChan::Create(ComponentInfo{L"Unit.Recv[0]"}, loop, info, false);
  for (int i = 0; i < 1100; ++i) {
    if (i % 2 == 0 || i >= 1000) channel->StorePacket(0, Packet::Create(12));
    (void)channel->PopPacket();
    clock.AdvanceMs(10);
  }
  const size_t lines = log.Log().CountContaining(L"Unit.Recv[0]: Stream ");
  EXPECT_GE(lines, 10u);
  EXPECT_LE(lines, 13u);
  EXPECT_TRUE(log.Log().HasLine(L"Unit.Recv[0]: Stream ERROR (100 more left out)"));
  // The channel's last line; the loop's own lines (a refused real-time priority) come when they come.
  std::wstring last;
  for (const auto& line : log.Log().Lines()) {
    if (line.text.find(L"Unit.Recv[0]: Stream ") != std::wstring::npos) last = line.text;
  }
  EXPECT_EQ(last.rfind(L"Unit.Recv[0]: Stream OK", 0), 0u) << last;
}

TEST_F(RtpManagerTest, ReceivedAudioByChannel) {
  const uint16_t second = FreeUdpPort();
  RtpManagerInfo info = ReceiveInfo(9, 0, {port, second});
  info.RecvChans[1].PayloadType = 0;  // two channels as well
  ASSERT_TRUE(manager->Init(info).IsOk());
  Send(StereoPacket(10, 100, 16384), port);
  ASSERT_TRUE(target.WaitFor(2));
  Send(StereoPacket(10, 100, -32767, kFrames / 2), second);  // another frame count
  Send(StereoPacket(11, 124, 1), second);
  ASSERT_TRUE(target.WaitFor(3));

  std::vector<std::vector<float>> planes(4, std::vector<float>(kFrames, 7.0f));
  auto pointers = [&] {
    std::vector<float*> result;
    for (auto& plane : planes) result.push_back(plane.data());
    return result;
  };
  // The first channel is read; the second's packet has the wrong length, so its planes stay.
  manager->RecvAudio(pointers(), kFrames);
  EXPECT_FLOAT_EQ(planes[0][0], 16384.0f / 32767.0f);
  EXPECT_FLOAT_EQ(planes[1][kFrames - 1], 16384.0f / 32767.0f);
  EXPECT_EQ(planes[2][0], 7.0f);
  EXPECT_EQ(planes[3][0], 7.0f);

  // A plane count that does not match writes nothing but still takes position 11.
  std::vector<float*> three = pointers();
  three.pop_back();
  manager->RecvAudio(three, kFrames);
  EXPECT_EQ(planes[2][0], 7.0f);

  // Position 12 is empty: zeros, except in the skipped plane.
  std::vector<float*> skipping = pointers();
  skipping[1] = nullptr;
  planes[1][0] = 7.0f;
  manager->RecvAudio(skipping, kFrames);
  EXPECT_EQ(planes[0][0], 0.0f);
  EXPECT_EQ(planes[1][0], 7.0f);
  EXPECT_EQ(planes[3][kFrames - 1], 0.0f);
}

// Sending: one sequence number and timestamp per call on every channel, the payload coding of
// each type, silence for a null plane, destinations changed on the way, the counters advancing
// without channels, and a send filter.
TEST_F(RtpManagerTest, SentAudioOnTheWire) {
  rtp_peer::UdpSocket first("127.0.0.1", 0);
  rtp_peer::UdpSocket second("127.0.0.1", 0);
  rtp_peer::UdpSocket third("127.0.0.1", 0);
  RtpManagerInfo info = ReceiveInfo(9, 5, {});
  RtpSendChanConfig channel;
  channel.PayloadType = kStereo16;
  channel.Address1 = Loopback(first.Port());
  info.SendChans.push_back(channel);
  channel.PayloadType = kStereo24;
  channel.Address1 = Loopback(second.Port());
  channel.Address2 = Loopback(third.Port());
  info.SendChans.push_back(channel);
  ASSERT_TRUE(manager->Init(info).IsOk());
  ASSERT_EQ(manager->GetSendChanCount(), 2u);

  const std::vector<float> half(kFrames, 0.5f);
  const std::vector<float> full(kFrames, -1.0f);
  const std::vector<const float*> planes = {half.data(), nullptr, full.data(), half.data()};
  for (int i = 0; i < 3; ++i) manager->SendAudio(planes, kFrames);
  manager->SendAudio({half.data()}, kFrames);  // a plane count that does not match: nothing

  // What arrives until a pause; a short wait where nothing should.
  auto receive = [](rtp_peer::UdpSocket& socket, size_t count) {
    std::vector<Bytes> datagrams;
    socket.Receive(count == 0 ? 100ms : 2s, 50ms,
                   [&](const uint8_t* data, size_t size) { datagrams.emplace_back(data, data + size); });
    EXPECT_EQ(datagrams.size(), count);
    return datagrams;
  };
  const auto sixteen = receive(first, 3);
  const auto twentyFour = receive(second, 3);
  EXPECT_EQ(receive(third, 3), twentyFour);
  for (size_t i = 0; i < sixteen.size() && i < twentyFour.size(); ++i) {
    for (const auto* datagram : {&sixteen[i], &twentyFour[i]}) {
      rtp_peer::RtpHeader header;
      ASSERT_TRUE(rtp_peer::ReadRtpHeader(datagram->data(), datagram->size(), header));
      EXPECT_EQ(header.version, 2);
      EXPECT_FALSE(header.marker);
      EXPECT_EQ(header.sequence, i);
      EXPECT_EQ(header.timestamp, i * kFrames);
      EXPECT_EQ(header.ssrc, 0u);
    }
    ASSERT_EQ(sixteen[i].size(), 12u + kFrames * 4);
    EXPECT_EQ(sixteen[i][1], kStereo16);
    // 0.5 as 16383 little-endian, then the null plane's silence.
    EXPECT_EQ(Bytes(sixteen[i].begin() + 12, sixteen[i].begin() + 16), (Bytes{0xFF, 0x3F, 0x00, 0x00}));
    ASSERT_EQ(twentyFour[i].size(), 12u + kFrames * 6);
    EXPECT_EQ(twentyFour[i][1], kStereo24);
    // -1.0 as -8388608 big-endian, then 0.5 as 4194303.
    EXPECT_EQ(Bytes(twentyFour[i].begin() + 12, twentyFour[i].begin() + 18),
              (Bytes{0x80, 0x00, 0x00, 0x3F, 0xFF, 0xFF}));
  }

  // What tshark reads as RTP, where it is installed.
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) {
    std::puts("tshark is not installed: the capture check is skipped");
  } else {
    test_support::TempFolder folder;
    const std::filesystem::path capture = folder.Path() / "sent.pcap";
    rtp_peer::WritePcap(capture, sixteen, 40000, first.Port());
    const std::string command = "tshark -r " + capture.string() + " -d udp.port==" + std::to_string(first.Port()) +
                                ",rtp -T fields -e rtp.version -e rtp.p_type -e rtp.seq -e rtp.timestamp 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[256];
      while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
      pclose(pipe);
    }
    EXPECT_EQ(output, "2\t94\t0\t0\n2\t94\t1\t24\n2\t94\t2\t48\n");
  }

  // Without its first destination the second channel still sends to its second one; without
  // packets for every channel only those given are sent.
  ASSERT_TRUE(manager->SetSendChanAddr(1, SockAddr()).IsOk());
  manager->SendAudio(planes, kFrames);
  EXPECT_EQ(receive(second, 0).size(), 0u);
  EXPECT_EQ(receive(third, 1).size(), 1u);
  EXPECT_EQ(receive(first, 1).size(), 1u);
  RtpPacketList one;
  one.push_back(CreatePcmPacket(kStereo16, kFrames));
  EXPECT_EQ(manager->SendPackets(one), kFrames);
  ASSERT_EQ(receive(first, 1).size(), 1u);
  EXPECT_EQ(receive(third, 0).size(), 0u);

  struct Refusal {
    ErrInfo result;
    const char* method;
    const wchar_t* text;
  };
  Refusal refusals[] = {
      {manager->SetSendChanAddr(2, Loopback(first.Port())), "Network::RtpManager::SetSendChanAddr",
       L"Incorrect channel index"},
      {manager->SetSendChanAddr2(2, Loopback(first.Port())), "Network::RtpManager::SetSendChanAddr2",
       L"Incorrect channel index"},
      {manager->SetPayloadType(2, kStereo16), "Network::RtpManager::SetPayloadType", L"Incorrect channel index"},
      {manager->DelTarget(nullptr), "Network::RtpAudioManager::DelTarget", L"Sync target not found"},
  };
  for (Refusal& refusal : refusals) {
    refusal.result.MarkHandled();
    EXPECT_STREQ(refusal.result.GetMethod(), refusal.method);
    EXPECT_EQ(refusal.result.GetErrorText(), refusal.text);
  }

  // Five calls so far; two more without channels still count.
  manager->Stop();
  EXPECT_EQ(manager->GetSendChanCount(), 0u);
  EXPECT_EQ(manager->SendPackets({}), kFrames);
  EXPECT_EQ(manager->SendPackets({}), kFrames);
  info.SendChans.resize(1);
  ASSERT_TRUE(manager->Init(info).IsOk());
  ASSERT_TRUE(manager->SetPayloadType(0, kStereo24).IsOk());
  manager->SendAudio({half.data(), half.data()}, kFrames);
  const auto later = receive(first, 1);
  ASSERT_EQ(later.size(), 1u);
  rtp_peer::RtpHeader header;
  ASSERT_TRUE(rtp_peer::ReadRtpHeader(later[0].data(), later[0].size(), header));
  EXPECT_EQ(header.sequence, 7);
  EXPECT_EQ(header.timestamp, 7 * kFrames);
  EXPECT_EQ(header.payloadType, kStereo24);
}

TEST_F(RtpManagerTest, ASendFilterReplacesThePackets) {
  rtp_peer::UdpSocket destination("127.0.0.1", 0);
  struct Splitter : IRtpSendFilter {
    bool Filter(const RtpPacket& packet, std::vector<RtpPacket>& replacements) override {
      for (int i = 0; i < 2; ++i) {
        SharedPacketPtr copy = Packet::Create(packet.GetPacket()->GetSize());
        copy->Append(packet.GetHeader(), 12);
        replacements.emplace_back(copy);
      }
      return false;
    }
  } splitter;
  RtpManagerInfo info = ReceiveInfo(9, 5, {});
  RtpSendChanConfig channel;
  channel.PayloadType = kStereo16;
  channel.Address1 = Loopback(destination.Port());
  info.SendChans.push_back(channel);
  ASSERT_TRUE(manager->Init(info).IsOk());
  manager->SetSendFilter(&splitter);
  manager->SendAudio({nullptr, nullptr}, kFrames);
  std::vector<size_t> sizes;
  destination.Receive(2s, 50ms, [&](const uint8_t*, size_t size) { sizes.push_back(size); });
  EXPECT_EQ(sizes, (std::vector<size_t>{12, 12}));
}

TEST_F(RtpManagerTest, InitRefusesABadConfigurationAndKeepsTheChannels) {
  ASSERT_TRUE(manager->Init(ReceiveInfo(9, 5, {port})).IsOk());
  RtpManagerInfo bad = ReceiveInfo(9, 5, {port, FreeUdpPort()});
  bad.SampleFreq = 0;
  ErrInfo result = manager->Init(bad);
  result.MarkHandled();
  EXPECT_EQ(result.GetErrorText(), L"SampleFreq con not be 0");
  EXPECT_EQ(manager->GetRecvChanCount(), 1u);
  Send(StereoPacket(1, 24, 1), port);
  EXPECT_TRUE(target.WaitFor(2));
  EXPECT_TRUE(log.Log().HasLine(L"RtpRecvChan \"Unit.Recv[0]\": Init: RTP input #0 at 127.0.0.1:" +
                                std::to_wstring(port)));
}

// A receive port another socket holds: a plain channel could never receive, so Init fails with
// the address in use and keeps no receive channel; a self-reopening one goes on trying.
TEST_F(RtpManagerTest, AReceivePortInUseFailsInitUnlessTheSocketReopensItself) {
  const rtp_peer::UdpSocket holder("127.0.0.1", port);
  for (const bool autoReopen : {false, true}) {
    RtpManagerInfo info = ReceiveInfo(9, 5, {FreeUdpPort(), port});
    info.AutoReopen = autoReopen;
    ErrInfo result = manager->Init(info);
    result.MarkHandled();
    if (autoReopen) {
      EXPECT_TRUE(result.IsOk()) << result.GetText();
      EXPECT_EQ(manager->GetRecvChanCount(), 2u);
    } else {
      EXPECT_EQ(result.GetKind(), ErrInfo::kKindSystem);
      EXPECT_EQ(static_cast<uint32_t>(result.GetCode()), platform::kSocketErrorAddressInUse) << result.GetText();
      EXPECT_EQ(manager->GetRecvChanCount(), 0u);
    }
  }
}

}  // namespace
