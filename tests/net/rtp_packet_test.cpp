/*
 * Checks the RTP packet view, which lays channel samples as floats into a packet's payload and
 * reads them back, against exact bytes and counts. Cases make a packet with CreatePcmPacket, or
 * with PacketOfSize when the length itself is under test, wrap it in RtpPacket, then write,
 * silence or read one channel. The payload starts after the 12-byte header and interleaves the
 * channels frame by frame. The last cases cover ownership: copies share one packet, while a view
 * made with View only borrows it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "net/rtp/rtp_header.h"
#include "net/rtp/rtp_packet.h"
#include "support/packet_bytes.h"
#include "support/rtp_payload_type_names.h"

namespace {

using namespace Network;
using namespace rtp_test;
using net_test::BytesOf;

// The types most cases use: 24-bit stereo at 48000 Hz and 16-bit stereo at 16000 Hz.
constexpr uint8_t kL24 = kPayloadTypePcm24Stereo48k;
constexpr uint8_t kL16 = kL16Stereo16k;

// A packet of `size` bytes whose header names `payloadType`.
SharedPacketPtr PacketOfSize(uint8_t payloadType, size_t size) {
  SharedPacketPtr packet = Packet::Create(size);
  // Create only makes room; the length that GetSize reports, and so the frame count, comes from
  // Resize.
  packet->Resize(size);
  // The payload type sits in the second byte, so the 0 and 1 byte cases have nowhere to put it.
  if (size >= 2) packet->GetData()[1] = payloadType;
  return packet;
}

TEST(RtpPacketTest, CreatePcmPacketSizesAndHeaders) {
  struct Case {
    uint8_t type;
    unsigned frames;
    size_t size;
    uint8_t byte1;
  };
  // Size is 12 plus frames times channels times sample width: 10 stereo 24-bit frames give 12 + 10
  // * 6 = 72, one 17-channel 16-bit frame 12 + 34 = 46. The last column is the whole second byte,
  // whose top bit is RTP's marker: 0xC8 is the marker plus 72, 0x64 is 100 without it.
  const Case cases[] = {
      {kPayloadTypePcm24Stereo48kProtocol0, 10, 72, 0xC8}, {kPayloadTypePcm24Stereo44k1Protocol0, 1, 18, 0xCA},
      {kL16With17At16kProtocol0, 1, 46, 0xD4}, {kL16Mono16kProtocol0, 2, 16, 0xD6},
      {kL16With17At48kProtocol0, 1, 46, 0xD8}, {kL24, 10, 72, 0x64}, {kL16Stereo48k, 480, 1932, kL16Stereo48k},
      {kPayloadTypeAgreed, 100, 12, kPayloadTypeAgreed}, {kPayloadTypeOpus, 0, 12, kPayloadTypeOpus},
  };
  for (const Case& c : cases) {
    PacketPtr packet = CreatePcmPacket(c.type, c.frames);
    ASSERT_EQ(packet->GetSize(), c.size) << int{c.type};
    // Version 2 in the top two bits, with no padding, extension or contributing sources.
    EXPECT_EQ(packet->GetData()[0], 0x80);
    EXPECT_EQ(packet->GetData()[1], c.byte1) << int{c.type};
    const std::vector<uint8_t> rest = BytesOf(*packet, 2);
    EXPECT_EQ(rest, std::vector<uint8_t>(c.size - 2, 0)) << int{c.type};
    // These two types have no fixed sample layout here, so the packet is a bare header even when
    // 100 frames are asked for.
    const bool setUpFormat = c.type == kPayloadTypeAgreed || c.type == kPayloadTypeOpus;
    EXPECT_EQ(RtpPacket(std::move(packet)).GetFrameCount(), setUpFormat ? 0u : c.frames);
  }
}

TEST(RtpPacketTest, FrameCountTruncatesAndNeedsAHeader) {
  struct Case {
    uint8_t type;
    size_t size;
    unsigned frames;
    unsigned channels;
  };
  // A partial frame is dropped: 108 to 111 bytes hold 96 to 99 of payload, 24 whole frames of 4,
  // and 112 makes the 25th. With a full header the channel count comes from the type even at 0
  // frames; below 12 bytes it is 0 too.
  const Case cases[] = {
      {kL16, 108, 24, 2}, {kL16, 109, 24, 2}, {kL16, 111, 24, 2}, {kL16, 112, 25, 2}, {kL24, 18, 1, 2},
      {kL24, 17, 0, 2}, {kL16, 12, 0, 2}, {kL16, 8, 0, 0}, {kL16, 1, 0, 0}, {kL16, 0, 0, 0},
      {kPayloadTypeAgreed, 400, 0, 0}, {kPayloadTypeCompressedPcm, 400, 0, 0},
  };
  for (const Case& c : cases) {
    const RtpPacket view(PacketOfSize(c.type, c.size));
    EXPECT_EQ(view.GetFrameCount(), c.frames) << int{c.type} << " / " << c.size;
    EXPECT_EQ(view.GetChannelCount(), c.channels) << int{c.type} << " / " << c.size;
  }
  const RtpPacket empty;
  EXPECT_EQ(empty.GetHeader(), nullptr);
  EXPECT_EQ(empty.GetFrameCount(), 0u);
  EXPECT_EQ(empty.GetChannelCount(), 0u);
}

TEST(RtpPacketTest, PackingClampsAndOrdersBytesPerWidth) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    uint8_t type;
    float sample;
    std::vector<uint8_t> bytes;
  };
  // Samples scale by 32767 or 8388607 and truncate toward zero: 0.5 in 24 bits is 4194303.5,
  // stored as 0x3FFFFF. At -1 the widths differ: 24-bit goes to -8388608, 16-bit stops at -32767
  // (0x8001). 24-bit is stored high byte first, 16-bit low byte first.
  const Case cases[] = {
      {kL24, 1.5f, {0x7F, 0xFF, 0xFF}}, {kL24, 1.0f, {0x7F, 0xFF, 0xFF}}, {kL24, -1.0f, {0x80, 0x00, 0x00}},
      {kL24, -7.0f, {0x80, 0x00, 0x00}}, {kL24, 0.5f, {0x3F, 0xFF, 0xFF}}, {kL24, -0.5f, {0xC0, 0x00, 0x01}},
      {kL24, nan, {0, 0, 0}}, {kL16, -1.0f, {0x01, 0x80}}, {kL16, 1.0f, {0xFF, 0x7F}}, {kL16, 2.0f, {0xFF, 0x7F}},
      {kL16, 0.5f, {0xFF, 0x3F}}, {kL16, -0.5f, {0x01, 0xC0}}, {kL16, nan, {0, 0}}, {kL16, 1e-9f, {0, 0}},
  };
  for (const Case& c : cases) {
    RtpPacket view(SharedPacketPtr(CreatePcmPacket(c.type, 1)));
    // Prefill the packet so that the zero of a NaN shows.
    for (size_t i = kRtpHeaderSize; i < view.GetPacket()->GetSize(); ++i) view.GetHeader()[i] = 0x55;
    view.WriteChannel(&c.sample, 1, 1);
    // With a single frame, channel 1 starts one sample width after channel 0.
    const std::vector<uint8_t> channel1(view.GetHeader() + kRtpHeaderSize + c.bytes.size(),
                                        view.GetHeader() + kRtpHeaderSize + 2 * c.bytes.size());
    EXPECT_EQ(channel1, c.bytes) << int{c.type} << " " << c.sample;
    const std::vector<uint8_t> channel0(view.GetHeader() + kRtpHeaderSize,
                                        view.GetHeader() + kRtpHeaderSize + c.bytes.size());
    EXPECT_EQ(channel0, std::vector<uint8_t>(c.bytes.size(), 0x55)) << "channel 0 untouched";
  }
}

TEST(RtpPacketTest, UnpackingScalesToFullRange) {
  struct Case {
    uint8_t type;
    std::vector<uint8_t> bytes;
    float expected;
  };
  const Case cases[] = {
      {kL16, {0xFF, 0x7F}, 1.0f}, {kL16, {0x01, 0x80}, -1.0f}, {kL16, {0x00, 0x80}, -32768.0f / 32767.0f},
      {kL16, {0, 0}, 0.0f}, {kL24, {0x7F, 0xFF, 0xFF}, 1.0f}, {kL24, {0x80, 0x00, 0x01}, -1.0f},
      {kL24, {0xFF, 0xFF, 0xFF}, -1.0f / 8388607.0f},
  };
  for (const Case& c : cases) {
    RtpPacket view(SharedPacketPtr(CreatePcmPacket(c.type, 1)));
    std::copy(c.bytes.begin(), c.bytes.end(), view.GetHeader() + kRtpHeaderSize);
    float sample = 99.0f;
    view.ReadChannel(&sample, 0, 1, 0, 0);
    EXPECT_FLOAT_EQ(sample, c.expected) << int{c.type};
  }
  // The 24-bit negative full scale reads slightly below -1.
  RtpPacket view(SharedPacketPtr(CreatePcmPacket(kL24, 1)));
  // The other two bytes are still zero, so the sample is -8388608, and divided by 8388607 that is
  // one float step below -1. EXPECT_FLOAT_EQ would accept it as -1, hence the strict comparison.
  view.GetHeader()[kRtpHeaderSize] = 0x80;
  float sample = 0.0f;
  view.ReadChannel(&sample, 0, 1, 0, 1);
  EXPECT_LT(sample, -1.0f);
}

TEST(RtpPacketTest, StrideStartAndCountSelectFrames) {
  // 4 frames of stereo 16-bit; write channel 1 from every second float, frames 1 and 2 only.
  RtpPacket view(SharedPacketPtr(CreatePcmPacket(kL16, 4)));
  const float source[] = {0.5f, 9.0f, -0.5f, 9.0f, 1.0f};
  // The start applies to the packet, not to the source: frame 1 takes source[0] and frame 2
  // source[2]. Their channel 1 samples lie at payload bytes 6 and 10.
  view.WriteChannel(source, 1, 2, 1, 2);
  const std::vector<uint8_t> payload = BytesOf(*view.GetPacket(), kRtpHeaderSize);
  EXPECT_EQ(payload, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xFF, 0x3F, 0, 0, 0x01, 0xC0, 0, 0, 0, 0}));

  // A count past the end is cut; a start at or past the end writes nothing.
  view.WriteChannel(source, 0, 0, 3, 100);
  view.WriteChannel(source, 0, 0, 4, 1);
  // Payload byte 12 is frame 3, the only one written. Stride 0 repeats source[0] for each frame.
  EXPECT_EQ(BytesOf(*view.GetPacket(), kRtpHeaderSize + 12), (std::vector<uint8_t>{0xFF, 0x3F, 0, 0}));

  // Reading: a count of 0 or one past the end reads to the end; stride spreads the samples.
  std::vector<float> out(8, 7.0f);
  // Frames 1 to 3 land in out[0], out[2] and out[4]; the gaps and out[6] keep their 7.
  view.ReadChannel(out.data(), 1, 2, 1, 0);
  // 0.5 was stored as 16383 and reads back as about 0.49998, hence the tolerance.
  EXPECT_NEAR(out[0], 0.5f, 1e-4);
  EXPECT_NEAR(out[2], -0.5f, 1e-4);
  EXPECT_EQ(out[4], 0.0f);
  EXPECT_EQ(out[1], 7.0f);
  EXPECT_EQ(out[6], 7.0f);
  std::vector<float> two(3, 7.0f);
  view.ReadChannel(two.data(), 1, 1, 1, 2);
  EXPECT_NEAR(two[1], -0.5f, 1e-4);
  EXPECT_EQ(two[2], 7.0f);

  // A start beyond the packet or a channel beyond the type leaves everything untouched.
  std::vector<float> untouched(4, 7.0f);
  view.ReadChannel(untouched.data(), 0, 1, 4, 0);
  view.ReadChannel(untouched.data(), 2, 1, 0, 0);
  EXPECT_EQ(untouched, std::vector<float>(4, 7.0f));
  const std::vector<uint8_t> before = BytesOf(*view.GetPacket());
  view.WriteChannel(source, 2, 1);
  view.FillSilence(5, 0, 4);
  EXPECT_EQ(BytesOf(*view.GetPacket()), before);
}

TEST(RtpPacketTest, FillSilenceZeroesOneChannel) {
  RtpPacket view(SharedPacketPtr(CreatePcmPacket(kL24, 3)));
  for (size_t i = kRtpHeaderSize; i < view.GetPacket()->GetSize(); ++i) view.GetHeader()[i] = 0x11;
  // Start 1 with a count of 5 is cut to frames 1 and 2, so only payload bytes 6 to 8 and 12 to 14
  // become zero.
  view.FillSilence(0, 1, 5);
  EXPECT_EQ(BytesOf(*view.GetPacket(), kRtpHeaderSize),
            (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0x11, 0x11, 0x11, 0, 0, 0,
                                  0x11, 0x11, 0x11}));
}

TEST(RtpPacketTest, CopiesShareThePacket) {
  RtpPacket first(SharedPacketPtr(CreatePcmPacket(kL16Mono48k, 2)));
  const RtpPacket second = first;
  const float one = 1.0f;
  // Stride 0 puts the one value into both frames, so reading past `one` is avoided.
  first.WriteChannel(&one, 0, 0);
  float read[2] = {};
  second.ReadChannel(read, 0, 1, 0, 0);
  EXPECT_EQ(read[0], 1.0f);
  EXPECT_EQ(read[1], 1.0f);
  EXPECT_EQ(first.GetPacket(), second.GetPacket());
}

// A view writes and reads the owner's packet and takes no share of it; the size its format
// gives is the size of the packet made for it.
TEST(RtpPacketTest, AViewUsesTheOwnersPacketWithoutAShare) {
  PacketPtr owned = CreatePcmPacket(kL24, 3);
  EXPECT_EQ(owned->GetSize(), PcmPacketSize(kL24, 3));
  RtpPacket view = RtpPacket::View(*owned);
  // The shared pointer owns nothing, yet the header is reachable: `owned` must outlive the view.
  EXPECT_EQ(view.GetPacket().use_count(), 0);
  EXPECT_EQ(view.GetHeader(), owned->GetData());
  const float half[3] = {0.5f, 0.5f, 0.5f};
  view.WriteChannel(half, 1, 1);
  float read[3] = {};
  // A second, separate view sees the samples because they live in the packet.
  RtpPacket::View(*owned).ReadChannel(read, 1, 1, 0, 0);
  EXPECT_FLOAT_EQ(read[2], 0.5f);
}

}  // namespace
