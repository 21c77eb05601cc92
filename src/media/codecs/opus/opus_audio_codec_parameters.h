#pragma once
// Settings of an Opus stream: application, frame size, bit rate and its mode, loss and
// discontinuous-transmission options, the largest encoded frame, and the multistream layout for
// more than two channels. The values of Application, FrameSize, Bandwidth and Bitrate are the
// Opus library's own constants, passed to it unchanged.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "media/codecs/codec_parameters.h"

namespace JSON {
template <typename Record>
class FieldTable;
}

namespace media {

// Opus application codes.
inline constexpr int32_t kOpusApplicationVoip = 2048;
inline constexpr int32_t kOpusApplicationAudio = 2049;
inline constexpr int32_t kOpusApplicationRestrictedDelay = 2051;
// Frame size codes: "Default" leaves the duration open; 5001 to 5009 are 2.5 to 120 ms.
inline constexpr int32_t kOpusFrameSizeDefault = 5000;
inline constexpr int32_t kOpusFrameSize10Ms = 5003;
inline constexpr int32_t kOpusFrameSize20Ms = 5004;
inline constexpr int32_t kOpusFrameSize120Ms = 5009;
inline constexpr int32_t kOpusBandwidthFull = 1105;
// Bit-rate values with a meaning of their own.
inline constexpr int32_t kOpusBitrateAuto = -1000;
inline constexpr int32_t kOpusBitrateMax = -1;
// The duration of a frame whose size code names none.
inline constexpr uint32_t kOpusNoFrameDurationUs = 0xFFFFFFFFu;

// Microseconds of one frame for a frame size code; kOpusNoFrameDurationUs for "Default" and
// every code without a duration.
uint32_t GetOpusFrameDurationUs(int32_t frameSize) noexcept;

// "Auto" for -1000, "Max" for -1, the signed decimal otherwise.
std::wstring OpusBitrateToText(int32_t bitrate);
// The reverse: "Auto", "Max", or a base-10 integer after optional white space and sign, read up to
// the first character that is not a digit. Throws JSON::Exception for a text without a leading
// number or a number outside the int32 range.
int32_t OpusBitrateFromText(std::wstring_view text);

std::wstring_view GetOpusApplicationName(int32_t application) noexcept;
std::wstring_view GetOpusBandwidthName(int32_t bandwidth) noexcept;
std::wstring_view GetOpusFrameSizeName(int32_t frameSize) noexcept;

struct OpusAudioCodecParametersData {
  virtual ~OpusAudioCodecParametersData() = default;

  int32_t Application = kOpusApplicationVoip;
  int32_t Complexity = 9;  // 0 to 10
  // Multistream layout (three or more channels): streams, of them coupled (stereo) streams, and
  // per channel of the stream the decoded channel that feeds it, 255 for a silent channel.
  uint32_t Streams = 0;
  uint32_t CoupledStreams = 0;
  std::vector<uint8_t> ChannelMapping;
  int32_t PacketsLossPercents = 0;
  bool FEC = false;
  bool DTX = false;
  int32_t FrameSize = kOpusFrameSize10Ms;
  int32_t Bitrate = kOpusBitrateAuto;  // bits per second, or Auto / Max
  int32_t Bandwidth = kOpusBandwidthFull;
  bool VBR = true;
  bool VbrConstraint = false;
  // The output limit of the encoder and the buffer size of one frame, in bytes.
  uint32_t MaxEncodedLength = 1472;

  uint32_t GetFrameDurationUs() const noexcept { return GetOpusFrameDurationUs(FrameSize); }

  // The members read and written flat (all but "Multistream"), with the reader's defaults.
  static const JSON::FieldTable<OpusAudioCodecParametersData>& Fields();
};

class OpusAudioCodecParameters : public CodecParameters, public OpusAudioCodecParametersData {
 public:
  OpusAudioCodecParameters() = default;

  // Every field equal, the channel mapping byte by byte.
  bool Equals(const CodecParameters& other) const override;
  // The bit rate and complexity; for three or more channels of `format` also the multistream
  // layout (streams, coupled streams, a mapping entry per channel that uses every decoded channel
  // exactly once).
  bool IsValid(const AudioFormat& format) const override;
  std::shared_ptr<CodecParameters> Clone() const override;
  void ToJson(JSON::Value& json) const override;
  // Resets every field but MaxEncodedLength, then reads. The reader's defaults differ from
  // construction: an absent "FrameSize" reads "Default", "DTX" true, "VBR" false. "Multistream"
  // is required: its absence throws JSON::Exception, as does a "Bitrate" text that is not a
  // number. True whenever it returns.
  bool FromJson(const JSON::Value& json) override;
  // "App=Voip, BandW=Full, Frame=10ms, Loss=0%, Dtx=Off, Bitrate=Auto, Buffer=1472, Complexity=9"
  std::wstring ToString() const override;

  const OpusAudioCodecParameters* AsOpus() const override { return this; }
  OpusAudioCodecParameters* AsOpus() override { return this; }

  // The multistream rules of IsValid for `channels` channels (true for up to two).
  bool IsMultistreamLayoutValid(uint32_t channels) const noexcept;
};

}  // namespace media
