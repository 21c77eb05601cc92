#pragma once
// The audio of a received (or filled) RTP packet as a media::AudioBuffer without a copy: the
// pooled buffer views the packet's own bytes after the 12-byte header. PCM payloads are read
// least significant byte first whatever order the stream format names, so the buffer's format
// is the LSB-first twin of the stream's; a PCM payload that is not a whole number of frames gets
// no buffer at all. One thread at a time; the packet must outlive the view and stay unmoved.

#include "media/buffers/audio_buffer_ptr.h"
#include "net/packet.h"
#include "protocol/rtp_io_info.h"

namespace Network {

// The format a stream's payload buffers carry: the stream format with the LSB-first twin of its
// codec type (compressed types unchanged). Computed once per stream by the receiver.
media::AudioFormatPtr RtpPayloadFormat(const media::AudioFormat& streamFormat);

class RtpAudioPacketView {
 public:
  // `payloadFormat` is RtpPayloadFormat of the stream format, or null to compute it here.
  // A packet of 12 bytes or fewer has no payload; nothing reads beyond the packet's size.
  RtpAudioPacketView(Packet& packet, const RtpIoInfo& setup, media::AudioFormatPtr payloadFormat = nullptr);
  virtual ~RtpAudioPacketView() = default;
  RtpAudioPacketView(const RtpAudioPacketView&) = delete;
  RtpAudioPacketView& operator=(const RtpAudioPacketView&) = delete;

  // A payload buffer exists and is valid.
  virtual bool IsValid() const;

  // At protocol version 0 or 1 exchanges, in place, the first and third byte of every complete
  // 3-byte group of an interleaved 24-bit payload, so the payload becomes LSB-first as its
  // buffer's format says. Nothing for other versions, widths and planar payloads.
  void Swap24BitSamples();

 protected:
  const uint8_t* PayloadData() const noexcept;
  size_t PayloadSize() const noexcept;

  media::AudioBufferPtr _payload;
  Packet& _packet;
  const RtpIoInfo& _setup;
};

}  // namespace Network
