#pragma once
// The header fields of an MPEG-1/2 audio stream of layer II (MP2) or layer III (MP3): version,
// layer, bit rate, channel mode, padding, emphasis and the copyright, original, CRC and private
// bits, with their names, one-line text and JSON form. The same vocabulary serves the MPEG
// encoder's mode and flags. Values without locks: one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "media/codecs/codec_parameters.h"

namespace JSON {
template <typename Record>
class FieldTable;
}

namespace media {

// Values of the fields below; Mode and Emphasis are the two-bit codes of the frame header,
// Layer the layer number (not the header's reversed code).
enum MpegVersion : uint8_t { kMpegVersionUndefined = 0, kMpegV1 = 1, kMpegV2 = 2, kMpegV25 = 3 };
enum MpegLayer : uint8_t { kMpegLayerUndefined = 0, kMpegLayer1 = 1, kMpegLayer2 = 2, kMpegLayer3 = 3 };
enum MpegMode : uint8_t {
  kMpegModeStereo = 0,
  kMpegModeJointStereo = 1,
  kMpegModeDualChannel = 2,
  kMpegModeSingleChannel = 3,
};
enum MpegEmphasis : uint8_t {
  kMpegEmphasisNone = 0,
  kMpegEmphasis50_15 = 1,
  kMpegEmphasisReserved2 = 2,
  kMpegEmphasisCcittJ17 = 3,
};
enum MpegFlag : uint16_t {
  kMpegFlagCopyright = 1,
  kMpegFlagOriginal = 2,
  kMpegFlagCrcProtected = 4,
  kMpegFlagPrivate = 8,
};

// The fields of both parameter classes.
struct Mpeg1AudioCodecParameters {
  uint32_t BitRate = 0;        // kbit/s; 0 not set
  uint16_t PaddingBytes = 0;   // padding bytes of the frame
  uint16_t Flags = 0;          // MpegFlag bits
  uint8_t Version = kMpegVersionUndefined;
  uint8_t Layer = kMpegLayerUndefined;
  uint8_t Mode = kMpegModeStereo;
  uint8_t Emphasis = kMpegEmphasisNone;

  // The fields written and read by name or number: bit rate, padding, version, mode, emphasis
  // (the layer and the flags have rules of their own).
  static const JSON::FieldTable<Mpeg1AudioCodecParameters>& Fields();
};

// Names of the fields' values. While the media library is not started every value reads as a
// fixed text (version and layer "Undefined", mode "Stereo", emphasis "None", flags empty) and no
// name is found. A value without a name reads as the empty text.
std::wstring_view GetMpegVersionName(uint8_t version) noexcept;
std::wstring_view GetMpegLayerName(uint8_t layer) noexcept;
std::wstring_view GetMpegModeName(uint8_t mode) noexcept;
std::wstring_view GetMpegEmphasisName(uint8_t emphasis) noexcept;
// The name of one flag bit.
std::wstring_view GetMpegFlagName(uint16_t flag) noexcept;
std::optional<uint8_t> FindMpegVersion(std::wstring_view name) noexcept;
std::optional<uint8_t> FindMpegLayer(std::wstring_view name) noexcept;
std::optional<uint8_t> FindMpegMode(std::wstring_view name) noexcept;
std::optional<uint8_t> FindMpegEmphasis(std::wstring_view name) noexcept;
std::optional<uint16_t> FindMpegFlag(std::wstring_view name) noexcept;

// Samples per channel in one frame: 384 for layer 1, 1152 for layer 2, for layer 3 576 below
// 32000 Hz and 1152 from there on; 0 for any other layer.
uint32_t GetMpegSamplesPerFrame(uint32_t layer, uint32_t sampleRate) noexcept;

// What both parameter classes share: the JSON form, its reading and the text.
class MpegAudioCodecParameters : public CodecParameters, public Mpeg1AudioCodecParameters {
 public:
  // "BitRate", "PaddingBytes", "Version", "Layer", "Mode", "Emphasis" (names), and "Flags" (the
  // names of the set bits 1, 2, 4, 8 in that order) only when one of them is set.
  void ToJson(JSON::Value& json) const override;
  // True when "Layer" names this class's own layer and every flag name is known; stores what it
  // reads either way (the layer itself never changes). A "Flags" element that is not a string
  // throws JSON::Exception.
  bool FromJson(const JSON::Value& json) override;
  // e.g. "MPEG V1 Layer3 128Kbps JointStereo no padding no emphasis flags[ Original ]".
  std::wstring ToString() const override;

 protected:
  explicit MpegAudioCodecParameters(uint8_t layer) noexcept { Layer = layer; }
};

// Layer II (codec type MP2).
class Mp2AudioCodecParameters final : public MpegAudioCodecParameters {
 public:
  Mp2AudioCodecParameters() noexcept : MpegAudioCodecParameters(kMpegLayer2) {}
  std::shared_ptr<CodecParameters> Clone() const override;
  const Mp2AudioCodecParameters* AsMp2() const override { return this; }
  Mp2AudioCodecParameters* AsMp2() override { return this; }
};

// Layer III (codec type MP3).
class Mp3AudioCodecParameters final : public MpegAudioCodecParameters {
 public:
  Mp3AudioCodecParameters() noexcept : MpegAudioCodecParameters(kMpegLayer3) {}
  std::shared_ptr<CodecParameters> Clone() const override;
  const Mp3AudioCodecParameters* AsMp3() const override { return this; }
  Mp3AudioCodecParameters* AsMp3() override { return this; }
};

}  // namespace media
