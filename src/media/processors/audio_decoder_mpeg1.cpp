#include "media/processors/audio_decoder_mpeg1.h"

#include <algorithm>
#include <climits>
#include <type_traits>

namespace media {
namespace {

// The frames one decode call of a joined stream takes, before conversion.
constexpr uint64_t kJoinedFrames = 4608;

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
  _inputEnded = false;
  _joined.Reset();
}

uint64_t AudioDecoderMpeg1::TakeNotDecoded() {
  const uint64_t total = _decoder->GetSamplesNotDecoded();
  const uint64_t taken = total - _notDecodedTaken;
  _notDecodedTaken = total;
  return taken;
}

uint64_t AudioDecoderMpeg1::TakeFramesNotDecoded() {
  // Time of a stream at another rate than the output's is the converter's to keep.
  if (!_decoder || _decoder->GetFrameInfo().SampleRate != _outputRate) return 0;
  return TakeNotDecoded();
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
  _inputEnded = true;
  if (_decoder) _decoder->SetEndOfData();
}

uint64_t AudioDecoderMpeg1::DecodeInto(std::span<uint8_t> region, uint64_t frames, uint32_t channels,
                                       AudioCodecType type, Layout& layout) {
  // The decoder counts in int: one call takes at most what that holds.
  const int count = static_cast<int>(std::min<uint64_t>(frames, INT_MAX / 2));
  int written = 0;
  int status = MPEG::kDecodeFailed;
  switch (type) {
    case AudioCodecType::PCM64Float: status = Decode<double>(*_decoder, channels, region.data(), count, written); break;
    case AudioCodecType::PCM32Float: status = Decode<float>(*_decoder, channels, region.data(), count, written); break;
    case AudioCodecType::PCM32Fixed: status = Decode<int32_t>(*_decoder, channels, region.data(), count, written); break;
    case AudioCodecType::PCM16Fixed: status = Decode<int16_t>(*_decoder, channels, region.data(), count, written); break;
    default: return 0;
  }
  // One call's samples are of one stream, the one the frame information describes; the stereo
  // form gives two channels whatever the stream has.
  const MPEG::FrameInfo& info = _decoder->GetFrameInfo();
  layout = {info.SampleRate, channels == 2 ? 2u : static_cast<uint32_t>(std::max(info.Channels, 0))};
  if (status < MPEG::kDecodeNeedMore || written <= 0 || layout.channels == 0) return 0;
  // Decode counts samples in the stream's channels, DecodeStereo stereo frames.
  return channels == 2 ? static_cast<uint64_t>(written) : static_cast<uint64_t>(written) / layout.channels;
}

bool AudioDecoderMpeg1::Convert(const uint8_t* samples, uint64_t frames, const Layout& layout, const Layout& target,
                                AudioCodecType type) {
  if (!_joined.Converts(layout.rate, layout.channels)) {
    _joined.Finish();
    if (!_joined.Start(layout.rate, layout.channels, target.rate, target.channels)) return false;
  }
  // At another rate the converter keeps the time read without samples (after a seek); at the
  // same rate the stamps count it.
  if (layout.rate != target.rate) _joined.PushSilence(TakeNotDecoded());
  return _joined.Push(samples, frames, type);
}

uint64_t AudioDecoderMpeg1::DecodeFrames(AudioBuffer& target, uint64_t first, uint64_t frames, AudioCodecType type) {
  const uint32_t channels = target.GetNumChans();
  if (!_decoder || channels == 0 || channels > 2) return 0;
  const Layout wanted{target.GetSampleFreq(), channels};
  _outputRate = wanted.rate;
  for (;;) {
    if (_joined.HasOutput()) return _joined.Take(target, first, frames);
    Layout layout;
    uint64_t decoded = 0;
    const uint8_t* samples = nullptr;
    if (!_joined.IsConverting()) {
      const std::span<uint8_t> region = target.GetFrameSpan(first, std::min<uint64_t>(frames, INT_MAX / 2));
      if (region.empty()) return 0;
      decoded = DecodeInto(region, frames, channels, type, layout);
      if (layout.rate == 0 || layout == wanted) return decoded;
      samples = region.data();
    } else {
      // While a joined stream is converted, samples are decoded apart: they may be of yet
      // another layout.
      _joinedSamples.resize(kJoinedFrames * 2 * sizeof(double));
      decoded = DecodeInto(_joinedSamples, kJoinedFrames, channels, type, layout);
      samples = _joinedSamples.data();
      if (layout == wanted) {
        // The first stream's layout again: the joined stream has ended, and these follow it.
        _joined.Finish();
        if (decoded != 0 && !_joined.Queue(samples, decoded, type)) return 0;
        continue;
      }
    }
    if (!Convert(samples, decoded, layout, wanted, type)) return 0;
    if (decoded == 0 && !_joined.HasOutput()) {
      // The decoder needs more input; at the end of the data, the resampler's tail comes out.
      if (!_inputEnded) return 0;
      _joined.Finish();
      if (!_joined.HasOutput()) return 0;
    }
  }
}

}  // namespace media
