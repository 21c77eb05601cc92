#pragma once
// The depacketizer of encoded payloads (Opus, compressed PCM, G.726): reads decode through the
// stream's decoder, which it shares with the receiver on the receiving thread.

#include <memory>

#include "media/memory/aligned_memory_buffer.h"
#include "media/codecs/audio_stream_decoder_sync.h"
#include "rtpgraph/depacketize/rtp_audio_depacketizer.h"
#include "rtpgraph/depacketize/rtp_audio_packet_view.h"

namespace Network {

class RtpAudioDepacketizerCompressed final : public RtpAudioPacketView, public IRtpAudioDepacketizer {
 public:
  // `decoder` was made and initialised for the stream format.
  RtpAudioDepacketizerCompressed(const RtpIoInfo& setup, media::AudioStreamDecoderSyncPtr decoder,
                                 media::AudioFormatPtr payloadFormat = nullptr);
  // Attached to `packet` at once.
  RtpAudioDepacketizerCompressed(Packet& packet, const RtpIoInfo& setup, media::AudioStreamDecoderSyncPtr decoder,
                                 media::AudioFormatPtr payloadFormat = nullptr);

  void Attach(Packet& packet) override { RtpAudioPacketView::Attach(packet); }

  const RtpIoInfo& GetSetup() const override { return _setup; }
  // The decoder's channel count of the payload (of a lost packet when it is empty).
  uint32_t GetNumChans() const override;
  // The decoder's sample count of the payload; 0 when it claims more than one RTP frame of the
  // stream, which no sender of the stream makes.
  uint64_t GetNumFrames() const override;
  // Decodes into a float buffer made for the call, then copies the frames asked for (not on the
  // receive path, which reads into the stretch buffer's decode buffer).
  uint64_t ReadChannels(float* const* arrays, uint64_t startFrame, uint64_t count) override;
  // Decodes the whole packet into `destination` at `destinationOffset` (an empty Opus payload
  // conceals a lost frame); `frames` and `sourceOffset` play no part. The frames decoded; 0 when
  // the channel count differs from the stream's, an Opus packet is not one configured frame, the
  // packet claims more than one RTP frame or the decode comes out short.
  uint64_t Read(media::AudioBuffer& destination, uint64_t frames, uint64_t sourceOffset,
                uint64_t destinationOffset) override;
  void ReadChannel(float*, uint32_t, uint32_t, uint64_t, uint64_t) override {}

 private:
  // The payload bytes as the decoder takes them; null for an empty payload. The one buffer made
  // at construction views each packet's bytes.
  const std::shared_ptr<media::AlignedMemoryBuffer>& EncodedPayload();

  media::AudioStreamDecoderSyncPtr _decoder;
  std::shared_ptr<media::AlignedMemoryBuffer> _encoded;
};

}  // namespace Network
