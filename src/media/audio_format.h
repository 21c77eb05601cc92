#pragma once
// An audio stream's description: codec type, sample rate, channel count and, for compressed
// codecs, a codec parameter object. A value: stored as JSON in records and RTP parameters,
// carried by audio buffers, compared to decide whether a stream must be rebuilt, and written
// into log lines as text. One thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/json/number_bound.h"
#include "media/audio_codec_type.h"
#include "media/codecs/codec_parameters.h"
#include "media/media_format.h"

namespace media {

// The ranges that a stored format's "SampleFreq" and "NumChans" must lie in when present; by
// default each the whole range of its type. A record passes those of what it feeds.
struct StoredFormatBounds {
  JSON::NumberBound<uint32_t> sampleFreq{0, UINT32_MAX};
  JSON::NumberBound<uint32_t> numChans{0, UINT32_MAX};

  bool operator==(const StoredFormatBounds&) const = default;
};

class AudioFormat : public MediaFormat {
 public:
  // Audio, codec type Undefined, rate 0, no channels, no parameters.
  AudioFormat() noexcept : MediaFormat(MediaType::Audio) {}
  // The parameters are shared with the caller (not cloned).
  AudioFormat(AudioCodecType type, uint32_t sampleFreq, uint32_t numChans,
              CodecParametersPtr parameters = nullptr) noexcept;
  // A copy holds its own clone of the parameters.
  AudioFormat(const AudioFormat& other);
  AudioFormat& operator=(const AudioFormat& other);
  AudioFormat(AudioFormat&& other) noexcept;
  AudioFormat& operator=(AudioFormat&& other) noexcept;
  ~AudioFormat() override = default;

  AudioCodecType GetCodecType() const noexcept { return _codecType; }
  uint32_t GetSampleFreq() const noexcept { return _sampleFreq; }
  uint32_t GetNumChans() const noexcept { return _numChans; }
  // The format's own parameter object (no copy); empty when there are none.
  const CodecParametersPtr& GetCodecParameters() const noexcept { return _parameters; }

  void SetCodecType(AudioCodecType type) noexcept { _codecType = type; }
  void SetSampleFreq(uint32_t sampleFreq) noexcept { _sampleFreq = sampleFreq; }
  void SetNumChans(uint32_t numChans) noexcept { _numChans = numChans; }
  // Shares the given object (not cloned).
  void SetCodecParameters(CodecParametersPtr parameters) noexcept;
  void Set(AudioCodecType type, uint32_t sampleFreq, uint32_t numChans,
           CodecParametersPtr parameters) noexcept;

  // Each is false when the media type is not Audio.
  bool IsPcm() const noexcept;
  bool IsPcmFloat() const noexcept;
  bool IsPcmInterleaved() const noexcept;
  bool IsPcmPlanar() const noexcept;
  bool IsCompressed() const noexcept;
  // A valid codec type, a rate and at least one channel.
  bool IsValid() const noexcept;

  // Bytes per sample times channels; 0 for compressed and invalid types.
  uint32_t GetFrameSizeBytes() const noexcept;
  // Bytes of `milliseconds` of PCM audio (truncated); 0 for any other type.
  uint64_t GetSizeBytesForDurationMs(uint64_t milliseconds) const noexcept;
  // The bytes past the last whole frame of `bytes`; 0 when the format has no frame size.
  uint64_t GetFrameSizeRemainderBytes(uint64_t bytes) const noexcept;

  // Equal type, rate and channels, and either no parameters on both sides or parameters on
  // both that are Equals.
  bool IsEqual(const AudioFormat& other) const;
  bool operator==(const AudioFormat& other) const { return IsEqual(other); }

  // One line, e.g. "PCM 16bit fixed LSB-first interleaved 48000Hz stereo" or
  // "OPUS  48000Hz mono: <parameters>"; empty for a codec type outside 1 to 30.
  std::wstring ToString() const;

  // {"CodecType": name, "SampleFreq": n, "NumChans": n, "CodecPars": {...} when parameters are
  // present}; added to `json` (an object). No "MediaType" member.
  void ToJson(JSON::Value& json) const override;
  // Unknown or missing members read as 0. The old parameters are dropped; with a "CodecPars"
  // member and a codec type that has a parameter class, new ones are read from it and their
  // reader's result is returned (it may throw JSON::Exception for a missing required member).
  // Otherwise true. Validity is not checked: callers test IsValid.
  bool FromJson(const JSON::Value& json) override;
  // FromJson for a stored record, which is taken only when every member is in its range: false
  // also when `json` is not an object or a present member is not of its type ("CodecType" not a
  // text, "SampleFreq" or "NumChans" not an unsigned 32-bit number or outside its bound in
  // `bounds`, "CodecPars" not an object); such a rate or count reads as 0. An absent one reads as
  // 0 and is no failure. A "CodecType" text that names no codec type still reads as Undefined.
  bool FromStoredJson(const JSON::Value& json, const StoredFormatBounds& bounds = {});

  const AudioFormat* AsAudioFormat() const override { return this; }
  AudioFormat* AsAudioFormat() override { return this; }

 private:
  // Reads codec type, rate and channels (0 when absent or unreadable); false when `json` is not
  // an object or a present one is not of its type or outside its bound.
  bool _readMembers(const JSON::Value& json, const StoredFormatBounds& bounds);
  // Drops the parameters and reads new ones from a "CodecPars" member, as FromJson says.
  bool _readParameters(const JSON::Value& json);

  AudioCodecType _codecType = AudioCodecType::Undefined;
  uint32_t _sampleFreq = 0;
  uint32_t _numChans = 0;
  CodecParametersPtr _parameters;
};

using AudioFormatPtr = std::shared_ptr<AudioFormat>;

// A new shared copy (with cloned parameters).
AudioFormatPtr MakeSharedAudioFormatCopy(const AudioFormat& format);

}  // namespace media
