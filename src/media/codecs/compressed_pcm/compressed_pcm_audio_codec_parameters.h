#pragma once
// Settings of a compressed-PCM stream: the PCM sample type inside its frames, the frame length,
// the largest encoded frame and the noise gate that decides which channels a frame carries.

#include <cstdint>
#include <memory>
#include <string>

#include "media/codecs/codec_parameters.h"

namespace JSON {
template <typename Record>
class FieldTable;
}

namespace media {

struct CompressedPcmAudioCodecParametersData {
  virtual ~CompressedPcmAudioCodecParametersData() = default;

  // The samples in the frames: PCM16Fixed, PCM24Fixed, PCM32Fixed or PCM32Float.
  AudioCodecType PcmCodecType = AudioCodecType::PCM16Fixed;
  // A frame holds sample rate x FrameLengthMs / 1000 samples per channel.
  uint32_t FrameLengthMs = 1;
  // The largest encoded frame in bytes, header included (the RTP payload limit).
  uint32_t MaxEncodedLength = 1432;
  // The noise gate's threshold (dB) and hold time (ms), carried in "NoiseGateParams".
  float ThresholdDb = -60.0f;
  float DelayMs = 2000.0f;

  // The flat members ("PcmCodecType", "FrameLengthMs", "MaxEncodedLength") with their defaults.
  static const JSON::FieldTable<CompressedPcmAudioCodecParametersData>& Fields();
};

class CompressedPcmAudioCodecParameters : public CodecParameters, public CompressedPcmAudioCodecParametersData {
 public:
  CompressedPcmAudioCodecParameters() = default;

  // All five fields equal (a NaN threshold or hold never equals anything).
  bool Equals(const CodecParameters& other) const override;
  // Checks `format` and the parameters it carries (not this object): a valid CompressedPCM format
  // at 16000 or 48000 Hz with at most 255 channels, carrying compressed-PCM parameters with one of
  // the four sample types and room in MaxEncodedLength for the header and one sample per channel.
  bool IsValid(const AudioFormat& format) const override;
  std::shared_ptr<CodecParameters> Clone() const override;
  void ToJson(JSON::Value& json) const override;
  // Reads without resetting first. "NoiseGateParams" is required (its absence throws
  // JSON::Exception after the flat members are stored); inside it an absent threshold or hold
  // keeps its current value. True whenever it returns.
  bool FromJson(const JSON::Value& json) override;
  // "Codec=PCM16Fixed, Frame=1ms, Buffer=1432"
  std::wstring ToString() const override;

  const CompressedPcmAudioCodecParameters* AsCompressedPcm() const override { return this; }
  CompressedPcmAudioCodecParameters* AsCompressedPcm() override { return this; }
};

}  // namespace media
