/*
 * Converts between float samples and the interleaved 16-bit or 24-bit PCM payload of an RTP
 * packet, and creates such packets. The payload type in the packet's own header decides the
 * channel count and sample width, so it must be set before samples are read or written. GetLayout
 * turns it into a start address and a frame distance, which the read, write and silence methods
 * then step through, clamped to the whole frames the packet holds.
 */
#include "net/rtp/rtp_packet.h"

#include <cmath>
#include <cstring>

#include "net/rtp/rtp_header.h"
#include "net/rtp/rtp_payload_types.h"

namespace Network {

namespace {

constexpr unsigned kRtpVersion = 2;

constexpr int32_t kMax24 = 8388607;
constexpr int32_t kMax16 = 32767;
constexpr float kScale24 = 1.0f / 8388607.0f;
constexpr float kScale16 = 1.0f / 32767.0f;

// Full scale maps to the largest value; -1.0 and below to -8388608 (24-bit) or -32767 (16-bit,
// symmetric); a NaN to 0.
int32_t Pack24(float sample) noexcept {
  // In double the product below is exact, and the cast then cuts toward zero: 0.5 gives 4194303.5
  // and is stored as 4194303.
  const double x = sample;
  // Tested first because a NaN fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(x)) return 0;
  if (x >= 1.0) return kMax24;
  if (x <= -1.0) return -kMax24 - 1;
  return static_cast<int32_t>(x * 8388607.0);
}

int32_t Pack16(float sample) noexcept {
  const double x = sample;
  if (std::isnan(x)) return 0;
  if (x >= 1.0) return kMax16;
  if (x <= -1.0) return -kMax16;
  return static_cast<int32_t>(x * 32767.0);
}

// High byte first: -2 is stored as FF FF FE. Load24 must keep the same order.
void Store24(uint8_t* at, int32_t value) noexcept {
  at[0] = static_cast<uint8_t>(value >> 16);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value);
}

// Low byte first, unlike Store24; Load16 reads the same order, so the two change together.
void Store16(uint8_t* at, int32_t value) noexcept {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

float Load24(const uint8_t* at) noexcept {
  // Shift the three bytes to the top, then arithmetically back down to sign-extend.
  const auto raw = static_cast<int32_t>((uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8));
  return static_cast<float>(raw >> 8) * kScale24;
}

float Load16(const uint8_t* at) noexcept {
  // The cast to int16_t restores the sign: bytes FE FF form 0xFFFE, which becomes -2.
  return static_cast<float>(static_cast<int16_t>(at[0] | (at[1] << 8))) * kScale16;
}

}  // namespace

// Where one channel's samples lie in the payload.
struct RtpPacket::Layout {
  uint8_t* first = nullptr;   // the channel's sample in frame 0
  size_t frameBytes = 0;      // distance between frames
  unsigned bytesPerSample = 0;
  unsigned frames = 0;
};

uint8_t* RtpPacket::GetHeader() const noexcept { return _packet ? _packet->GetData() : nullptr; }

unsigned RtpPacket::GetChannelCount() const noexcept {
  if (!_packet || _packet->GetSize() < kRtpHeaderSize) return 0;
  return ChannelsOfPayloadType(GetPayloadType(_packet->GetData()));
}

unsigned RtpPacket::GetFrameCount() const noexcept {
  if (!_packet || _packet->GetSize() < kRtpHeaderSize) return 0;
  const uint8_t payloadType = GetPayloadType(_packet->GetData());
  const size_t frameBytes = size_t{ChannelsOfPayloadType(payloadType)} * BytesPerSampleOfPayloadType(payloadType);
  // A payload type without channels or sample width has no frames; this also keeps the division
  // below from dividing by zero.
  if (frameBytes == 0) return 0;
  // An incomplete last frame is not counted: with 6 bytes per frame, 300 and 303 bytes both give
  // 48 frames.
  return static_cast<unsigned>((_packet->GetSize() - kRtpHeaderSize) / frameBytes);
}

// Fails for a missing or short packet or a channel the payload type does not have, and leaves the
// layout untouched then. For two 24-bit channels, channel 1 starts at byte 15 of the packet and
// its samples lie 6 bytes apart.
bool RtpPacket::GetLayout(unsigned channel, Layout& layout) const noexcept {
  if (!_packet || _packet->GetSize() < kRtpHeaderSize) return false;
  const uint8_t payloadType = GetPayloadType(_packet->GetData());
  const unsigned channels = ChannelsOfPayloadType(payloadType);
  // With 0 channels every index is refused here, before the division by the frame size.
  if (channel >= channels) return false;
  layout.bytesPerSample = BytesPerSampleOfPayloadType(payloadType);
  layout.frameBytes = size_t{channels} * layout.bytesPerSample;
  layout.frames = static_cast<unsigned>((_packet->GetSize() - kRtpHeaderSize) / layout.frameBytes);
  layout.first = _packet->GetData() + kRtpHeaderSize + size_t{channel} * layout.bytesPerSample;
  return true;
}

void RtpPacket::WriteChannel(const float* source, unsigned channel, size_t stride, unsigned startFrame,
                             unsigned count) noexcept {
  Layout layout;
  // The start check also keeps the unsigned subtraction below from wrapping. With 48 frames, start
  // 40 and count 20 write 8 samples.
  if (!GetLayout(channel, layout) || startFrame >= layout.frames) return;
  const unsigned n = count < layout.frames - startFrame ? count : layout.frames - startFrame;
  uint8_t* at = layout.first + startFrame * layout.frameBytes;
  if (layout.bytesPerSample == 3) {
    // The source moves by stride floats per sample, the packet by one whole frame, so the other
    // channels' bytes stay as they are.
    for (unsigned k = 0; k < n; ++k, at += layout.frameBytes, source += stride) Store24(at, Pack24(*source));
  } else {
    for (unsigned k = 0; k < n; ++k, at += layout.frameBytes, source += stride) Store16(at, Pack16(*source));
  }
}

void RtpPacket::WriteChannel(const float* source, unsigned channel, size_t stride) noexcept {
  WriteChannel(source, channel, stride, 0, GetFrameCount());
}

void RtpPacket::ReadChannel(float* destination, unsigned channel, size_t stride, unsigned startFrame,
                            unsigned count) const noexcept {
  Layout layout;
  if (!GetLayout(channel, layout) || startFrame >= layout.frames) return;
  const unsigned left = layout.frames - startFrame;
  // A count of 0 reads everything from the start frame on, whereas WriteChannel and FillSilence do
  // nothing for 0.
  const unsigned n = count == 0 || count > left ? left : count;
  const uint8_t* at = layout.first + startFrame * layout.frameBytes;
  if (layout.bytesPerSample == 3) {
    for (unsigned k = 0; k < n; ++k, at += layout.frameBytes, destination += stride) *destination = Load24(at);
  } else {
    for (unsigned k = 0; k < n; ++k, at += layout.frameBytes, destination += stride) *destination = Load16(at);
  }
}

void RtpPacket::FillSilence(unsigned channel, unsigned startFrame, unsigned count) noexcept {
  Layout layout;
  if (!GetLayout(channel, layout) || startFrame >= layout.frames) return;
  const unsigned n = count < layout.frames - startFrame ? count : layout.frames - startFrame;
  uint8_t* at = layout.first + startFrame * layout.frameBytes;
  // Zero bytes are sample value 0 in both widths, so no conversion is needed.
  for (unsigned k = 0; k < n; ++k, at += layout.frameBytes) std::memset(at, 0, layout.bytesPerSample);
}

// Two 24-bit channels with 48 frames take 12 + 48 * 2 * 3 = 300 bytes.
size_t PcmPacketSize(uint8_t payloadType, unsigned frames) noexcept {
  return kRtpHeaderSize +
         size_t{frames} * ChannelsOfPayloadType(payloadType) * BytesPerSampleOfPayloadType(payloadType);
}

// Writes only the header here; the samples are left to the caller, through WriteChannel or
// FillSilence. Sequence number, timestamp and SSRC start at 0.
PacketPtr CreatePcmPacket(uint8_t payloadType, unsigned frames) {
  const size_t size = PcmPacketSize(payloadType, frames);
  PacketPtr packet = Packet::Create(size);
  packet->Resize(size);
  uint8_t* header = packet->GetData();
  // Must come first, as it clears all 12 bytes, including the payload type and marker set below.
  InitHeader(header, kRtpVersion);
  SetPayloadType(header, payloadType);
  if (IsProtocol0PayloadType(payloadType)) header[1] |= kRtpMarkerBit;
  return packet;
}

}  // namespace Network
