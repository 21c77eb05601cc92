#pragma once
// Settings of a G.726 ADPCM stream (8000 Hz mono): the bit-rate code (bits per code word), the
// bit packing of the code words, the external sample coding and the frame length in samples.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "media/codecs/codec_parameters.h"

namespace JSON {
template <typename Record>
class FieldTable;
}

namespace media {

// Bit-rate codes: the bits per code word.
inline constexpr int32_t kG726Bitrate16K = 2;
inline constexpr int32_t kG726Bitrate24K = 3;
inline constexpr int32_t kG726Bitrate32K = 4;
inline constexpr int32_t kG726Bitrate40K = 5;
// Packing: 0 one code word per byte, 1 from the most significant bit, 2 from the least.
inline constexpr int32_t kG726PackingNone = 0;
inline constexpr int32_t kG726PackingLeft = 1;
inline constexpr int32_t kG726PackingRight = 2;
// External coding: 1 16-bit linear, 2 u-law, 3 A-law.
inline constexpr int32_t kG726EncodingLinear = 1;
inline constexpr int32_t kG726EncodingUlaw = 2;
inline constexpr int32_t kG726EncodingAlow = 3;

// Bits per second of a bit-rate code; 0 for a code without a rate.
uint32_t GetG726BitRate(int32_t bitrateCode) noexcept;

std::wstring_view GetG726BitrateName(int32_t bitrateCode) noexcept;
std::wstring_view GetG726PackingName(int32_t packing) noexcept;
std::wstring_view GetG726EncodingName(int32_t encoding) noexcept;

struct G726AudioCodecParametersData {
  G726AudioCodecParametersData() noexcept;

  int32_t Bitrate = kG726Bitrate24K;
  int32_t Packing = kG726PackingLeft;
  int32_t Encoding = kG726EncodingLinear;
  uint32_t FrameSizeSamples = 0;  // 8 samples per millisecond

  uint32_t GetBitRate() const noexcept { return GetG726BitRate(Bitrate); }
  int32_t GetPacking() const noexcept { return Packing; }
  uint32_t GetFrameSizeSamples() const noexcept { return FrameSizeSamples; }
  // Whether `samples` code words fill a whole number of bytes; false without a bit rate.
  bool IsFrameSizeValid(uint64_t samples) const noexcept;

  static const JSON::FieldTable<G726AudioCodecParametersData>& Fields();
};

// Equals and IsValid are the base forms: any two G.726 parameter objects compare equal and every
// one is valid; the codec checks the values when it is set up.
class G726AudioCodecParameters : public CodecParameters, public G726AudioCodecParametersData {
 public:
  G726AudioCodecParameters() = default;

  std::shared_ptr<CodecParameters> Clone() const override;
  void ToJson(JSON::Value& json) const override;
  // Reads without resetting first; names not in the tables read as 0. Never fails.
  bool FromJson(const JSON::Value& json) override;
  // "G726/24Kbps/Left (MSB)/Linear/Frame=342ms"
  std::wstring ToString() const override;

  const G726AudioCodecParameters* AsG726() const override { return this; }
  G726AudioCodecParameters* AsG726() override { return this; }
};

}  // namespace media
