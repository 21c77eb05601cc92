#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "net/rtp/rtp_header.h"
#include "net/rtp/rtp_packet.h"

namespace {

using namespace Network;

std::vector<uint8_t> Bytes(const Packet& packet, size_t from = 0) {
  return std::vector<uint8_t>(packet.GetData() + from, packet.GetData() + packet.GetSize());
}

// A packet of `size` bytes whose header names `payloadType`.
SharedPacketPtr PacketOfSize(uint8_t payloadType, size_t size) {
  SharedPacketPtr packet = Packet::Create(size);
  packet->Resize(size);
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
  const Case cases[] = {
      {72, 10, 72, 0xC8},  {74, 1, 18, 0xCA},  {84, 1, 46, 0xD4}, {86, 2, 16, 0xD6}, {88, 1, 46, 0xD8},
      {100, 10, 72, 0x64}, {95, 480, 1932, 95}, {80, 100, 12, 80}, {81, 0, 12, 81},
  };
  for (const Case& c : cases) {
    PacketPtr packet = CreatePcmPacket(c.type, c.frames);
    ASSERT_EQ(packet->GetSize(), c.size) << int{c.type};
    EXPECT_EQ(packet->GetData()[0], 0x80);
    EXPECT_EQ(packet->GetData()[1], c.byte1) << int{c.type};
    const std::vector<uint8_t> rest = Bytes(*packet, 2);
    EXPECT_EQ(rest, std::vector<uint8_t>(c.size - 2, 0)) << int{c.type};
    EXPECT_EQ(RtpPacket(std::move(packet)).GetFrameCount(), c.type == 80 || c.type == 81 ? 0u : c.frames);
  }
}

TEST(RtpPacketTest, FrameCountTruncatesAndNeedsAHeader) {
  struct Case {
    uint8_t type;
    size_t size;
    unsigned frames;
    unsigned channels;
  };
  const Case cases[] = {
      {94, 108, 24, 2}, {94, 109, 24, 2}, {94, 111, 24, 2}, {94, 112, 25, 2}, {100, 18, 1, 2},
      {100, 17, 0, 2},  {94, 12, 0, 2},   {94, 8, 0, 0},    {94, 1, 0, 0},    {94, 0, 0, 0},
      {80, 400, 0, 0},  {82, 400, 0, 0},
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
  const Case cases[] = {
      {100, 1.5f, {0x7F, 0xFF, 0xFF}},  {100, 1.0f, {0x7F, 0xFF, 0xFF}},  {100, -1.0f, {0x80, 0x00, 0x00}},
      {100, -7.0f, {0x80, 0x00, 0x00}}, {100, 0.5f, {0x3F, 0xFF, 0xFF}},  {100, -0.5f, {0xC0, 0x00, 0x01}},
      {100, nan, {0, 0, 0}},            {94, -1.0f, {0x01, 0x80}},        {94, 1.0f, {0xFF, 0x7F}},
      {94, 2.0f, {0xFF, 0x7F}},         {94, 0.5f, {0xFF, 0x3F}},         {94, -0.5f, {0x01, 0xC0}},
      {94, nan, {0, 0}},                {94, 1e-9f, {0, 0}},
  };
  for (const Case& c : cases) {
    RtpPacket view(SharedPacketPtr(CreatePcmPacket(c.type, 1)));
    // Prefill the packet so that the zero of a NaN shows.
    for (size_t i = kRtpHeaderSize; i < view.GetPacket()->GetSize(); ++i) view.GetHeader()[i] = 0x55;
    view.WriteChannel(&c.sample, 1, 1);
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
      {94, {0xFF, 0x7F}, 1.0f},         {94, {0x01, 0x80}, -1.0f},        {94, {0x00, 0x80}, -32768.0f / 32767.0f},
      {94, {0, 0}, 0.0f},               {100, {0x7F, 0xFF, 0xFF}, 1.0f},  {100, {0x80, 0x00, 0x01}, -1.0f},
      {100, {0xFF, 0xFF, 0xFF}, -1.0f / 8388607.0f},
  };
  for (const Case& c : cases) {
    RtpPacket view(SharedPacketPtr(CreatePcmPacket(c.type, 1)));
    std::copy(c.bytes.begin(), c.bytes.end(), view.GetHeader() + kRtpHeaderSize);
    float sample = 99.0f;
    view.ReadChannel(&sample, 0, 1, 0, 0);
    EXPECT_FLOAT_EQ(sample, c.expected) << int{c.type};
  }
  // The 24-bit negative full scale reads slightly below -1.
  RtpPacket view(SharedPacketPtr(CreatePcmPacket(100, 1)));
  view.GetHeader()[kRtpHeaderSize] = 0x80;
  float sample = 0.0f;
  view.ReadChannel(&sample, 0, 1, 0, 1);
  EXPECT_LT(sample, -1.0f);
}

TEST(RtpPacketTest, StrideStartAndCountSelectFrames) {
  // 4 frames of stereo 16-bit; write channel 1 from every second float, frames 1 and 2 only.
  RtpPacket view(SharedPacketPtr(CreatePcmPacket(94, 4)));
  const float source[] = {0.5f, 9.0f, -0.5f, 9.0f, 1.0f};
  view.WriteChannel(source, 1, 2, 1, 2);
  const std::vector<uint8_t> payload = Bytes(*view.GetPacket(), kRtpHeaderSize);
  EXPECT_EQ(payload, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xFF, 0x3F, 0, 0, 0x01, 0xC0, 0, 0, 0, 0}));

  // A count past the end is cut; a start at or past the end writes nothing.
  view.WriteChannel(source, 0, 0, 3, 100);
  view.WriteChannel(source, 0, 0, 4, 1);
  EXPECT_EQ(Bytes(*view.GetPacket(), kRtpHeaderSize + 12), (std::vector<uint8_t>{0xFF, 0x3F, 0, 0}));

  // Reading: a count of 0 or one past the end reads to the end; stride spreads the samples.
  std::vector<float> out(8, 7.0f);
  view.ReadChannel(out.data(), 1, 2, 1, 0);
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
  const std::vector<uint8_t> before = Bytes(*view.GetPacket());
  view.WriteChannel(source, 2, 1);
  view.FillSilence(5, 0, 4);
  EXPECT_EQ(Bytes(*view.GetPacket()), before);
}

TEST(RtpPacketTest, FillSilenceZeroesOneChannel) {
  RtpPacket view(SharedPacketPtr(CreatePcmPacket(100, 3)));
  for (size_t i = kRtpHeaderSize; i < view.GetPacket()->GetSize(); ++i) view.GetHeader()[i] = 0x11;
  view.FillSilence(0, 1, 5);
  EXPECT_EQ(Bytes(*view.GetPacket(), kRtpHeaderSize),
            (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0x11, 0x11, 0x11, 0, 0, 0,
                                  0x11, 0x11, 0x11}));
}

TEST(RtpPacketTest, CopiesShareThePacket) {
  RtpPacket first(SharedPacketPtr(CreatePcmPacket(110, 2)));
  const RtpPacket second = first;
  const float one = 1.0f;
  first.WriteChannel(&one, 0, 0);
  float read[2] = {};
  second.ReadChannel(read, 0, 1, 0, 0);
  EXPECT_EQ(read[0], 1.0f);
  EXPECT_EQ(read[1], 1.0f);
  EXPECT_EQ(first.GetPacket(), second.GetPacket());
}

}  // namespace
