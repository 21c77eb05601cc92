#pragma once
// The depacketizers of one stream, made once when the stream is set up: for each packet the one
// that reads it is chosen by its payload type and the stream's codec type and attached to it, so
// the receive path makes none per packet. The receiving thread's own.

#include <memory>

#include "media/codecs/audio_stream_decoder_sync.h"
#include "rtpgraph/depacketize/rtp_audio_depacketizer.h"

namespace Network {

class Packet;
class RtpAudioDepacketizerCompressed;
class RtpAudioDepacketizerPcm;

class RtpDepacketizerSet {
 public:
  // `setup` must outlive the set; `decoder` was made and initialised for a compressed stream
  // (null otherwise); `payloadFormat` is RtpPayloadFormat of the stream format, or null.
  RtpDepacketizerSet(const RtpIoInfo& setup, media::AudioStreamDecoderSyncPtr decoder,
                     const media::AudioFormatPtr& payloadFormat = nullptr);
  ~RtpDepacketizerSet();
  RtpDepacketizerSet(const RtpDepacketizerSet&) = delete;
  RtpDepacketizerSet& operator=(const RtpDepacketizerSet&) = delete;

  // Payload type 81 or 82, or a stream with a fixed payload type: the compressed depacketizer
  // when the stream is compressed. Payload type 72, 74, 80 or 84 to 127 on a PCM stream: the
  // PCM depacketizer. Either attached to `packet`, which must stay unmoved while it is read.
  // Otherwise, and for a packet shorter than its header, none.
  IRtpAudioDepacketizer* Select(Packet& packet);

 private:
  const RtpIoInfo& _setup;
  std::unique_ptr<RtpAudioDepacketizerPcm> _pcm;
  std::unique_ptr<RtpAudioDepacketizerCompressed> _compressed;
};

}  // namespace Network
