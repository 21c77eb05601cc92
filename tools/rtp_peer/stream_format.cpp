#include "stream_format.h"

namespace rtp_peer {

namespace {

struct CodecNameEntry {
  Codec codec;
  const char* name;
};
constexpr CodecNameEntry kCodecNames[] = {{Codec::Pcm16, "pcm16"}, {Codec::Pcm24, "pcm24"}, {Codec::Pcm32, "pcm32"},
                                          {Codec::PcmFloat, "float"}, {Codec::Opus, "opus"}, {Codec::CompressedPcm, "cpcm"}};

// Payload types of 16-bit audio by channel count at 16000, 32000 and 48000 Hz (0: none).
struct Pcm16Row {
  uint32_t channels;
  uint8_t at16k, at32k, at48k;
};
constexpr Pcm16Row kPcm16Types[] = {
    {1, 107, 113, 110}, {2, 94, 0, 95},     {4, 96, 0, 97},     {6, 98, 0, 99},
    {8, 117, 118, 119}, {16, 105, 112, 109}, {17, 106, 111, 108}, {24, 120, 121, 122},
    {32, 123, 124, 125}, {64, 90, 0, 91},     {96, 114, 115, 116}, {128, 92, 0, 93},
};

constexpr uint8_t kProtocol0[][2] = {{100, 72}, {101, 74}, {106, 84}, {107, 86}, {108, 88}};

}  // namespace

bool CodecFromName(const std::string& name, Codec& codec) {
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

bool IsPcm(Codec codec) { return codec != Codec::Opus && codec != Codec::CompressedPcm; }

uint32_t BytesPerSample(Codec codec) {
  switch (codec) {
    case Codec::Pcm16: return 2;
    case Codec::Pcm24: return 3;
    case Codec::Pcm32:
    case Codec::PcmFloat: return 4;
    default: return 0;
  }
}

std::string StreamFormat::ToString() const {
  std::string text = std::string(CodecName(codec)) + " " + std::to_string(sampleRate) + " Hz " +
                     std::to_string(channels) + " ch " + std::to_string(packetMs) + " ms, version " +
                     std::to_string(protocolVersion) + (overPipe ? ", over the link" : ", over UDP");
  if (codec == Codec::CompressedPcm) text += std::string(", samples ") + CodecName(cpcmSampleType);
  return text;
}

uint8_t PayloadTypeFor(uint32_t rate, uint32_t channels) {
  for (const Pcm16Row& row : kPcm16Types) {
    if (row.channels != channels) continue;
    if (rate == 16000) return row.at16k;
    if (rate == 32000) return row.at32k;
    if (rate == 48000) return row.at48k;
  }
  return 0;
}

uint8_t PayloadTypeToProtocol0(uint8_t payloadType) {
  for (const auto& pair : kProtocol0) {
    if (pair[0] == payloadType) return pair[1];
  }
  return payloadType;
}

uint8_t PayloadTypeFromProtocol0(uint8_t payloadType) {
  for (const auto& pair : kProtocol0) {
    if (pair[1] == payloadType) return pair[0];
  }
  return payloadType;
}

uint8_t PayloadTypeOf(const StreamFormat& format) {
  const int version = format.protocolVersion;
  if (version < 0 || version > 5 || format.sampleRate == 0 || format.channels == 0) return 0;
  if (!IsPcm(format.codec) && version >= 3) {
    if (format.codec == Codec::Opus) return 81;
    if (version >= 4) return 82;
    return 0;
  }
  if (version >= 2) return 80;
  // Versions 0 and 1: only interleaved 24-bit stereo at 44.1/48 kHz and 16-bit integer audio.
  if (format.codec == Codec::Pcm24 && format.channels == 2) {
    if (format.sampleRate == 48000) return version == 0 ? 72 : 100;
    if (format.sampleRate == 44100) return version == 0 ? 74 : 101;
    return 0;
  }
  if (format.codec == Codec::Pcm16) {
    const uint8_t type = PayloadTypeFor(format.sampleRate, format.channels);
    return version == 0 ? PayloadTypeToProtocol0(type) : type;
  }
  return 0;
}

}  // namespace rtp_peer
