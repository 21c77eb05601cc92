#pragma once
// A view of a shared packet as a PCM RTP packet: the 12-byte header, then interleaved frames of
// the format its payload type names. It packs 32-bit float samples of one channel into the
// payload and unpacks them (16-bit little-endian or 24-bit big-endian, clamped to the full
// scale), addressing frames by the payload type read from the packet's own header. Copies share
// the packet. A view without a packet, a packet shorter than the header, a payload type without
// properties or a channel beyond the type's count make every operation do nothing and every
// count 0. No lock: a packet is used by one thread at a time.

#include <cstddef>
#include <cstdint>

#include "net/packet.h"

namespace Network {

class RtpPacket {
 public:
  RtpPacket() = default;
  explicit RtpPacket(SharedPacketPtr packet) noexcept : _packet(std::move(packet)) {}
  virtual ~RtpPacket() = default;
  RtpPacket(const RtpPacket&) = default;
  RtpPacket& operator=(const RtpPacket&) = default;
  RtpPacket(RtpPacket&&) = default;
  RtpPacket& operator=(RtpPacket&&) = default;

  // A view of a packet owned elsewhere (a received packet in its list, say): it holds no share of
  // it, so the owner keeps the packet while the view is used. Makes nothing on the heap.
  static RtpPacket View(Packet& packet) noexcept { return RtpPacket(SharedPacketPtr::View(packet)); }

  const SharedPacketPtr& GetPacket() const noexcept { return _packet; }
  // The packet's first byte; null without a packet or bytes.
  uint8_t* GetHeader() const noexcept;
  // The channel count of the header's payload type.
  unsigned GetChannelCount() const noexcept;
  // Whole frames in the payload: (size - 12) / (channels * bytes per sample).
  unsigned GetFrameCount() const noexcept;

  // Packs `count` samples of `channel` into the frames from `startFrame` on; the k-th sample is
  // source[k * stride]. Cut to the frames the packet holds.
  void WriteChannel(const float* source, unsigned channel, size_t stride, unsigned startFrame,
                    unsigned count) noexcept;
  // The same for every frame of the packet.
  void WriteChannel(const float* source, unsigned channel, size_t stride) noexcept;
  // Unpacks the samples of `channel` from `startFrame` on into destination[k * stride]; a count
  // of 0, or one past the end, reads to the end of the packet.
  void ReadChannel(float* destination, unsigned channel, size_t stride, unsigned startFrame,
                   unsigned count) const noexcept;
  // Zeroes the samples of `channel` in `count` frames from `startFrame`, cut like WriteChannel.
  void FillSilence(unsigned channel, unsigned startFrame, unsigned count) noexcept;

 private:
  struct Layout;
  // The payload layout when the packet can carry `channel`; false otherwise.
  bool GetLayout(unsigned channel, Layout& layout) const noexcept;

  SharedPacketPtr _packet;
};

// The bytes of a PCM packet of `frames` frames of `payloadType`: the header and its payload.
size_t PcmPacketSize(uint8_t payloadType, unsigned frames) noexcept;

// A new version-2 packet for `frames` frames of a PCM payload type, header and payload zero
// except byte 0 (0x80) and byte 1: the payload type, with the marker bit set for the five
// protocol-0 numbers (72 -> 0xC8), which their peers expect. Types without properties (80, 81,
// or any unknown value) give the bare header.
PacketPtr CreatePcmPacket(uint8_t payloadType, unsigned frames);

}  // namespace Network
