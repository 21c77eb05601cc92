/*
 * Decides whether a format can drive an Opus codec and works out its frame length.
 * PrepareOpusParameters returns a pointer into the format's own parameters, so the result lives no
 * longer than they do. GetOpusFrameSamples relies on that check having passed.
 */
#include "media/codecs/opus/opus_codec_setup.h"

#include "media/audio_format.h"
#include "media/codecs/codec_limits.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"

namespace media {
namespace {

// The rates the Opus library codes at.
bool IsOpusRate(uint32_t rate) noexcept {
  return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

}  // namespace

OpusAudioCodecParameters* PrepareOpusParameters(const AudioFormat& format) {
  if (!format.IsValid() || format.GetCodecType() != AudioCodecType::OPUS || !IsOpusRate(format.GetSampleFreq())) {
    return nullptr;
  }
  OpusAudioCodecParameters* parameters =
      format.GetCodecParameters() != nullptr ? format.GetCodecParameters()->AsOpus() : nullptr;
  if (parameters == nullptr) return nullptr;
  const uint32_t channels = format.GetNumChans();
  if (channels > 2 && parameters->Streams == 0 && parameters->ChannelMapping.empty()) {
    parameters->Streams = channels;
    parameters->CoupledStreams = 0;
    // The 255 bound keeps each index within a byte; IsValid refuses that many channels afterwards.
    for (uint32_t c = 0; c < channels && c < 255; ++c) parameters->ChannelMapping.push_back(static_cast<uint8_t>(c));
  }
  // Runs after the default layout is filled in, which would otherwise fail for zero streams.
  if (!parameters->IsValid(format)) return nullptr;
  const uint64_t durationUs = parameters->GetFrameDurationUs();
  if (durationUs == kOpusNoFrameDurationUs || durationUs > kMaxCodecFrameMs * 1000) return nullptr;
  if (parameters->MaxEncodedLength > kMaxEncodedLengthLimit) return nullptr;
  return parameters;
}

uint64_t GetOpusFrameSamples(const OpusAudioCodecParameters& parameters, uint32_t sampleRate) noexcept {
  // Accepted rates are multiples of 1000, so nothing is lost: 2500 x 48 / 1000 = 120.
  return uint64_t{parameters.GetFrameDurationUs()} * (sampleRate / 1000) / 1000;
}

}  // namespace media
