#pragma once
// The audio of a received (or filled) RTP packet as a media::AudioBuffer without a copy: a pooled
// buffer, made once, views the bytes of the packet it is attached to after the 12-byte header.
// PCM payloads are read least significant byte first whatever order the stream format names, so
// the buffer's format is the LSB-first twin of the stream's; a PCM payload that is not a whole
// number of frames gives no payload at all. A view is attached to one packet after another;
// attaching allocates nothing. One thread at a time; the packet must stay unmoved while attached.

#include "media/buffers/audio_buffer_ptr.h"
#include "net/packet.h"
#include "protocol/stream/rtp_io_info.h"

namespace Network {

// The format a stream's payload buffers carry: the stream format with the LSB-first twin of its
// codec type (compressed types unchanged). Computed once per stream by the receiver.
media::AudioFormatPtr RtpPayloadFormat(const media::AudioFormat& streamFormat);

class RtpAudioPacketView {
 public:
  // A view of no packet yet. `payloadFormat` is RtpPayloadFormat of the stream format, or null
  // to compute it here. `setup` must outlive the view.
  explicit RtpAudioPacketView(const RtpIoInfo& setup, media::AudioFormatPtr payloadFormat = nullptr);
  virtual ~RtpAudioPacketView() = default;
  RtpAudioPacketView(const RtpAudioPacketView&) = delete;
  RtpAudioPacketView& operator=(const RtpAudioPacketView&) = delete;

  // Points the view at `packet`: a packet of 12 bytes or fewer has no payload; nothing reads
  // beyond the packet's size.
  void Attach(Packet& packet);
  // A payload buffer exists and is valid.
  virtual bool IsValid() const;

  // At protocol version 0 or 1 exchanges, in place, the first and third byte of every complete
  // 3-byte group of an interleaved 24-bit payload, so the payload becomes LSB-first as its
  // buffer's format says. Nothing for other versions, widths and planar payloads.
  void Swap24BitSamples();

 protected:
  const uint8_t* PayloadData() const noexcept;
  size_t PayloadSize() const noexcept;
  // The payload of the attached packet; null when it has none.
  media::AudioBuffer* Payload() const noexcept { return _hasPayload ? _payload.get() : nullptr; }

  Packet* _packet = nullptr;
  const RtpIoInfo& _setup;

 private:
  // Made with the payload format at construction; views each attached packet's bytes.
  media::AudioBufferPtr _payload;
  bool _hasPayload = false;
};

}  // namespace Network
