#include "media/processors/audio_decoder_mpeg1.h"

#include <algorithm>
#include <climits>
#include <type_traits>

namespace media {
namespace {

constexpr AudioCodecType kDecodeTypes[] = {AudioCodecType::PCM64Float, AudioCodecType::PCM32Float,
                                           AudioCodecType::PCM32Fixed, AudioCodecType::PCM16Fixed,
                                           AudioCodecType::Undefined};

// One decode call of the stream's channel count: a stereo target takes a mono stream's samples
// in both channels.
template <typename Sample>
int Decode(MPEG::Decoder& decoder, uint32_t channels, void* out, int frames, int& written) {
  auto* samples = static_cast<Sample*>(out);
  if constexpr (std::is_floating_point_v<Sample>) {
    return channels == 2 ? decoder.DecodeStereo(nullptr, 0, samples, frames, written)
                         : decoder.Decode(nullptr, 0, samples, frames, written);
  } else {
    int clipped = 0;
    return channels == 2 ? decoder.DecodeStereo(nullptr, 0, samples, frames, written, clipped)
                         : decoder.Decode(nullptr, 0, samples, frames, written, clipped);
  }
}

}  // namespace

AudioDecoderMpeg1::AudioDecoderMpeg1() : _decoder(MPEG::Decoder::Create()) {}

void AudioDecoderMpeg1::ResetCodec() {
  if (_decoder) _decoder->Reset(false);
  _notDecodedTaken = 0;
}

uint64_t AudioDecoderMpeg1::TakeFramesNotDecoded() {
  if (!_decoder) return 0;
  const uint64_t total = _decoder->GetSamplesNotDecoded();
  const uint64_t taken = total - _notDecodedTaken;
  _notDecodedTaken = total;
  return taken;
}

const AudioCodecType* AudioDecoderMpeg1::GetDecodeTypes() const { return kDecodeTypes; }

void AudioDecoderMpeg1::PutInput(const AudioBuffer& input) {
  if (!_decoder || input.GetData() == nullptr) return;
  const uint8_t* bytes = input.GetData();
  for (uint64_t left = input.GetDataSize(); left != 0;) {
    const int piece = static_cast<int>(std::min<uint64_t>(left, INT_MAX));
    if (_decoder->Feed(bytes, piece) != MPEG::kDecodeOk) return;
    bytes += piece;
    left -= static_cast<uint64_t>(piece);
  }
}

void AudioDecoderMpeg1::EndInput() {
  if (_decoder) _decoder->SetEndOfData();
}

uint64_t AudioDecoderMpeg1::DecodeFrames(AudioBuffer& target, uint64_t first, uint64_t frames, AudioCodecType type) {
  const uint32_t channels = target.GetNumChans();
  if (!_decoder || channels == 0 || channels > 2) return 0;
  // The decoder counts in int: one call takes at most what that holds.
  const int count = static_cast<int>(std::min<uint64_t>(frames, INT_MAX / 2));
  const std::span<uint8_t> region = target.GetFrameSpan(first, static_cast<uint64_t>(count));
  if (region.empty()) return 0;
  // Decode counts samples, DecodeStereo stereo frames: with one or two channels both are `count`.
  int written = 0;
  int status = MPEG::kDecodeFailed;
  switch (type) {
    case AudioCodecType::PCM64Float: status = Decode<double>(*_decoder, channels, region.data(), count, written); break;
    case AudioCodecType::PCM32Float: status = Decode<float>(*_decoder, channels, region.data(), count, written); break;
    case AudioCodecType::PCM32Fixed: status = Decode<int32_t>(*_decoder, channels, region.data(), count, written); break;
    case AudioCodecType::PCM16Fixed: status = Decode<int16_t>(*_decoder, channels, region.data(), count, written); break;
    default: return 0;
  }
  if (status < MPEG::kDecodeNeedMore) return 0;
  return static_cast<uint64_t>(written);
}

}  // namespace media
