/*
 * Translates codecs into names, sample sizes and payload kinds, and describes a whole format as
 * text. Names are looked up in both directions through one table, while payload types come from
 * the network library's table, which is asked by kind, rate, channels and version.
 */
#include "stream_format.h"

#include "net/rtp/rtp_payload_types.h"

namespace rtp_peer {

namespace {

struct CodecNameEntry {
  Codec codec;
  const char* name;
};
// A codec without an entry here cannot be chosen by name and prints as "?".
constexpr CodecNameEntry kCodecNames[] = {{Codec::Pcm16, "pcm16"}, {Codec::Pcm24, "pcm24"}, {Codec::Pcm32, "pcm32"},
                                          {Codec::PcmFloat, "float"}, {Codec::Opus, "opus"}, {Codec::CompressedPcm, "cpcm"}};

// Interleaved 24-bit stereo and 16-bit audio have static types below version 2; 32-bit and float
// only the agreed one.
Network::RtpPayloadKind PayloadKindOf(Codec codec) {
  switch (codec) {
    case Codec::Pcm16: return Network::RtpPayloadKind::InterleavedPcm16;
    case Codec::Pcm24: return Network::RtpPayloadKind::InterleavedPcm24;
    case Codec::Opus: return Network::RtpPayloadKind::Opus;
    case Codec::CompressedPcm: return Network::RtpPayloadKind::CompressedPcm;
    // Pcm32 and PcmFloat end here and share one kind; a codec added without its own case would
    // join them.
    default: return Network::RtpPayloadKind::OtherPcm;
  }
}

}  // namespace

bool CodecFromName(const std::string& name, Codec& codec) {
  // The match is exact, so "PCM16" is refused, and `codec` keeps its old value when false is
  // returned.
  for (const auto& entry : kCodecNames) {
    if (name == entry.name) {
      codec = entry.codec;
      return true;
    }
  }
  return false;
}

const char* CodecName(Codec codec) {
  for (const auto& entry : kCodecNames) {
    if (entry.codec == codec) return entry.name;
  }
  return "?";
}

// Defined by exclusion: a new compressed codec must be added here, or it counts as PCM while
// BytesPerSample gives 0 for it.
bool IsPcm(Codec codec) { return codec != Codec::Opus && codec != Codec::CompressedPcm; }

uint32_t BytesPerSample(Codec codec) {
  switch (codec) {
    case Codec::Pcm16: return 2;
    case Codec::Pcm24: return 3;
    case Codec::Pcm32:
    case Codec::PcmFloat: return 4;
    // Callers that divide by the result must rule out the compressed codecs first, as ReadWav does
    // by choosing only PCM ones.
    default: return 0;
  }
}

std::string StreamFormat::ToString() const {
  std::string text = std::string(CodecName(codec)) + " " + std::to_string(sampleRate) + " Hz " +
                     std::to_string(channels) + " ch " + std::to_string(packetMs) + " ms, version " +
                     std::to_string(protocolVersion) + (overPipe ? ", over the link" : ", over UDP");
  if (codec == Codec::CompressedPcm) text += std::string(", samples ") + CodecName(cpcmSampleType);
  const uint8_t payloadType = PayloadTypeOf(*this);
  text += ", payload type " + std::to_string(payloadType);
  // A type without a known name is shown by its number alone.
  if (const std::string_view name = Network::PayloadTypeName(payloadType); !name.empty()) {
    text += " (" + std::string(name) + ")";
  }
  return text;
}

uint8_t PayloadTypeOf(const StreamFormat& format) {
  const int version = format.protocolVersion;
  // A negative version has to be stopped before the cast below, which would turn -1 into
  // 4294967295.
  if (version < 0 || format.sampleRate == 0 || format.channels == 0) return Network::kPayloadTypeNone;
  return Network::PayloadTypeOfStream(PayloadKindOf(format.codec), static_cast<int32_t>(format.sampleRate),
                                      format.channels, static_cast<uint32_t>(version));
}

}  // namespace rtp_peer
