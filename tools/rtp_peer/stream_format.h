#pragma once
// What an RTP audio stream carries: codec, rate, channels, packet or frame length and the
// stream's protocol version, which picks payload types and the byte order of 24-bit samples.

#include <cstdint>
#include <optional>
#include <string>

namespace rtp_peer {

enum class Codec { Pcm16, Pcm24, Pcm32, PcmFloat, Opus, CompressedPcm };

// "pcm16", "pcm24", "pcm32", "float", "opus", "cpcm"; false for anything else.
bool CodecFromName(const std::string& name, Codec& codec);
const char* CodecName(Codec codec);
bool IsPcm(Codec codec);
// Bytes of one sample of a PCM codec (0 for the compressed ones).
uint32_t BytesPerSample(Codec codec);

struct StreamFormat {
  Codec codec = Codec::Pcm16;
  uint32_t sampleRate = 48000;
  uint16_t channels = 2;
  uint32_t packetMs = 10;              // PCM: audio per packet; Opus and compressed PCM: frame length
  int protocolVersion = 5;             // 0 to 5
  bool overPipe = false;               // RTP in binary frames of the control link: no fragments, SSRC 0
  std::optional<uint8_t> fixedPayloadType;  // used where the table gives 0 for a compressed codec at 5
  // Compressed PCM.
  Codec cpcmSampleType = Codec::Pcm16;
  uint32_t maxEncodedLength = 1420;    // largest encoded frame in bytes (compressed PCM, Opus)
  double gateThresholdDb = -60.0;
  double gateHoldMs = 2000.0;
  // Opus.
  int opusBitrate = 64000;

  // Sample frames per packet (PCM) or per encoded frame.
  uint32_t FrameSamples() const { return static_cast<uint32_t>(uint64_t{sampleRate} * packetMs / 1000); }
  std::string ToString() const;
};

// The payload type a stream sends, by codec and protocol version (0 where none applies): the
// system's payload-type table (net/rtp/rtp_payload_types.h) for the codec's kind.
uint8_t PayloadTypeOf(const StreamFormat& format);

}  // namespace rtp_peer
