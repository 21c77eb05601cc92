/*
 * Encodes PCM to MPEG layer II or III with an MPEG::Encoder made from the compressed format. The
 * codec has to be opened before frames go in: without an encoder, input counts as consumed and
 * yields nothing. EncodeFrames gathers bytes in _pending, and TakeEncoded hands that buffer on and
 * moves the time stamp forward by one codec frame.
 */
#include "media/processors/audio_encoder_mpeg1.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "media/codecs/mpeg/mpeg_audio_codec_parameters.h"

namespace media {
namespace {

// The order matters to ChooseEncodeType, which starts from the first entry and stops at Undefined:
// 8-bit input is encoded as PCM16Fixed, 24-bit input as PCM64Float.
constexpr AudioCodecType kEncodeTypes[] = {AudioCodecType::PCM64Float, AudioCodecType::PCM16Fixed,
                                           AudioCodecType::Undefined};

}  // namespace

void AudioEncoderMpeg1::CloseCodec() {
  _encoder.reset();
  _samplesPerFrame = 0;
}

// The old encoder is dropped first, so after a failed open there is no encoder and
// _samplesPerFrame is 0.
bool AudioEncoderMpeg1::OpenCodec(const AudioFormatPtr& format) {
  CloseCodec();
  MPEG::EncoderParams params;
  params.Defaults(2);
  params.InSampleRate = format->GetSampleFreq();
  params.OutSampleRate = format->GetSampleFreq();
  if (!params.HasValidSampleRate()) return false;
  params.Channels = static_cast<int32_t>(std::min<uint32_t>(format->GetNumChans(), INT32_MAX));
  if (format->GetCodecType() == AudioCodecType::MP2) {
    params.Layer = 2;
  } else if (format->GetCodecType() == AudioCodecType::MP3) {
    params.Layer = 3;
  } else {
    return false;
  }
  uint32_t bitRate = 192;
  uint16_t flags = 0;
  uint8_t mode = kMpegModeJointStereo;
  const CodecParametersPtr& parameters = format->GetCodecParameters();
  const Mpeg1AudioCodecParameters* mpeg = nullptr;
  if (parameters && parameters->AsMp2() != nullptr) mpeg = parameters->AsMp2();
  // Tested last, so MP3 parameters win if an object answers to both.
  if (parameters && parameters->AsMp3() != nullptr) mpeg = parameters->AsMp3();
  if (mpeg != nullptr) {
    bitRate = mpeg->BitRate;
    flags = mpeg->Flags;
    mode = mpeg->Mode;
  }
  params.BitRate = params.SnapBitRate(static_cast<int32_t>(std::min<uint32_t>(bitRate, INT32_MAX)));
  // Only the low four header flags are taken over, so 0x35 gives 0x5 with the constant bit rate
  // flag added.
  params.Flags = (flags & 0xFu) | MPEG::kFlagCbr;
  params.MaxBitRate = 0;
  if (params.Channels == 1) {
    params.Mode = kMpegModeSingleChannel;
  } else {
    params.Mode = mode == kMpegModeDualChannel ? 2 : mode != 0 ? 1 : 0;
  }
  if (!params.Validate()) return false;
  _encoder = MPEG::Encoder::Create(params);
  if (!_encoder) return false;
  _samplesPerFrame = GetMpegSamplesPerFrame(params.Layer, params.InSampleRate);
  return true;
}

void AudioEncoderMpeg1::RestartCodec() {
  // The old encoder lives until the assignment, so its settings can still be read while the new
  // one is made.
  if (_encoder) _encoder = MPEG::Encoder::Create(_encoder->GetParams());
}

const AudioCodecType* AudioEncoderMpeg1::GetEncodeTypes() const { return kEncodeTypes; }

uint64_t AudioEncoderMpeg1::EncodeFrames(AudioBuffer& input, uint64_t first) {
  const uint64_t frames = input.GetNumFrames();
  // The min keeps the unsigned subtraction from wrapping: first 10 of 8 frames gives 0, not a huge
  // count.
  if (!_encoder || _samplesPerFrame == 0 || first >= frames) return frames - std::min(first, frames);
  // With 1152 samples per codec frame, 2000 input frames are consumed as 1152 and then 848.
  const uint64_t count = std::min(frames - first, _samplesPerFrame);
  uint64_t offset = 0;
  uint64_t room = 0;
  if (!_pending) {
    const int most = _encoder->MaxOutputBytes(static_cast<uint32_t>(_samplesPerFrame));
    _pending = AudioBufferPtr(_outputFormat, ByteCount{static_cast<uint64_t>(std::max(most, 1))});
    if (!_pending) return frames - first;
    _pending->ResizeBytes(0, false);
    _pending->SetTimestamp(_encodedSamples);
    room = static_cast<uint64_t>(most);
  } else {
    offset = _pending->GetDataSize();
    // A buffer is still here when the last call produced no bytes or was not followed by
    // TakeEncoded; new bytes go behind what it holds.
    room = _pending->GetCapacity() - offset;
  }
  if (!_pending->ResizeBytes(offset + room, false)) return frames - first;
  const int capacity = static_cast<int>(std::min<uint64_t>(room, INT_MAX));
  uint8_t* out = _pending->GetData() + offset;
  const uint8_t* samples = input.GetFramePointer(first);
  if (samples == nullptr) return frames - first;
  int written = 0;
  int status = MPEG::kStatusFailed;
  if (input.GetCodecType() == AudioCodecType::PCM16Fixed) {
    status = _encoder->EncodeInterleaved(reinterpret_cast<const int16_t*>(samples), static_cast<int>(count), out,
                                         capacity, written);
  } else if (input.GetCodecType() == AudioCodecType::PCM64Float) {
    status = _encoder->EncodeInterleaved(reinterpret_cast<const double*>(samples), static_cast<int>(count), out,
                                         capacity, written);
  }
  // A failed encode drops the bytes collected so far and reports the rest of the input as
  // consumed, so a caller looping on the count still ends.
  if (status != MPEG::kStatusOk) {
    _pending = AudioBufferPtr();
    return frames - first;
  }
  _pending->ResizeBytes(offset + static_cast<uint64_t>(written), false);
  return count;
}

AudioBufferPtr AudioEncoderMpeg1::TakeEncoded() {
  if (!_pending || _pending->GetDataSize() == 0) return {};
  _encodedSamples += static_cast<int64_t>(_samplesPerFrame);
  return std::exchange(_pending, AudioBufferPtr());
}

}  // namespace media
