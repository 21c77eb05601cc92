/*
 * Turns pulled compressed buffers into PCM buffers of one length. The first input fixes the decode
 * and output formats; after that each request decodes into the accumulation, pulls more input when
 * the codec runs dry, and hands the buffer on once it is full, converted if the output type
 * differs. At the end of the data the end mark waits in _end while the codec is drained: the
 * shorter last buffer goes out first, and the next request, finding no frames, gives the mark.
 */
#include "media/processors/audio_decoder_base.h"

#include <utility>

#include "media/audio_sample_traits.h"
#include "media/processors/audio_buffer_conversion.h"

namespace media {
// The last entry that fits wins, not the narrowest. For a wanted 24-bit integer type in the layout
// and byte order of the list PCM64Float, PCM32Float, PCM32Fixed, PCM16Fixed, the choice starts at
// PCM64Float and ends at PCM32Fixed, as 16 bits are too few to replace it.
AudioCodecType AudioDecoderBase::ChooseDecodeType(const AudioCodecType* list, AudioCodecType wanted) {
  if (list == nullptr || *list == AudioCodecType::Undefined) return AudioCodecType::Undefined;
  const AudioSampleTraits& w = GetAudioSampleTraits(wanted);
  AudioCodecType choice = list[0];
  for (const AudioCodecType* entry = list; *entry != AudioCodecType::Undefined; ++entry) {
    if (*entry == wanted) return wanted;
    if (entry == list) continue;
    const AudioSampleTraits& e = GetAudioSampleTraits(*entry);
    if (e.IsPlanar == w.IsPlanar && e.IsMsbFirst == w.IsMsbFirst && (e.IsFloat || !w.IsFloat) &&
        GetEffectiveBits(*entry) >= w.BitsPerSample) {
      choice = *entry;
    }
  }
  return choice;
}

// Undefined asks for the type in force and changes nothing. Once _decodeFormat exists a new type
// is refused, because the formats and the accumulation are already built on the old one.
AudioCodecType AudioDecoderBase::SetAudioOutputType(AudioCodecType type, const MediaStreamDescPtr& stream) {
  if (type == AudioCodecType::Undefined) return _link.IsOwn(stream) ? _outputType : AudioCodecType::Undefined;
  if (!IsPcmAudioCodecType(type) || _decodeFormat || !_link.Matches(stream)) return AudioCodecType::Undefined;
  _decodeType = ChooseDecodeType(GetDecodeTypes(), type);
  _outputType = type;
  return type;
}

uint64_t AudioDecoderBase::SetFramesPerBuffer(uint64_t frames, const MediaStreamDescPtr& stream) {
  // A length of 0 would hand on empty buffers without end.
  if (frames > 0 && _link.Matches(stream)) _framesPerBuffer = frames;
  return _framesPerBuffer;
}

// The link, the chosen types and the buffer length stay, so the next stream is decoded with the
// same settings; Clear puts those back to their defaults as well.
void AudioDecoderBase::DropStream() {
  _decodeFormat.reset();
  _outputFormat.reset();
  _accumulation = AudioBufferPtr();
  _filled = 0;
  _nextTimestamp = 0;
  _decoding = false;
  _end = MediaBuffer();
}

void AudioDecoderBase::Clear() {
  DropStream();
  _link = {};
  _decodeType = AudioCodecType::PCM32Float;
  _outputType = AudioCodecType::PCM32Float;
  _framesPerBuffer = 4608;
}

void AudioDecoderBase::Reset() {
  DropStream();
  ResetCodec();
}

void AudioDecoderBase::Connect(MediaSourcePtr source) {
  if (source == _link.Source) return;
  _link.Source = std::move(source);
  Reset();
}

bool AudioDecoderBase::StartStream(const AudioBuffer& input) {
  const AudioFormatPtr& format = input.GetFormat();
  if (!format || format->GetNumChans() == 0 || format->GetSampleFreq() == 0) return false;
  _decodeFormat = std::make_shared<AudioFormat>(_decodeType, format->GetSampleFreq(), format->GetNumChans());
  // The output format stays empty when the codec writes the wanted type itself; GetMediaData then
  // hands on the accumulation without a conversion.
  _outputFormat.reset();
  if (_outputType != _decodeType) {
    _outputFormat = std::make_shared<AudioFormat>(_outputType, format->GetSampleFreq(), format->GetNumChans());
  }
  _nextTimestamp = input.GetTimestamp();
  return true;
}

void AudioDecoderBase::GetMediaData(MediaBuffer& buffer) {
  buffer = MediaBuffer();
  if (!_link.Source) return;
  if (!_decodeFormat) {
    MediaBuffer input = _link.Pull();
    if (!input.Audio || !_link.Matches(input.Stream) || !StartStream(*input.Audio)) {
      buffer = std::move(input);
      return;
    }
    PutInput(*input.Audio);
  }
  if (!_accumulation) {
    _accumulation = AudioBufferPtr(_decodeFormat, _framesPerBuffer);
    if (!_accumulation) return;
    _filled = 0;
    _accumulation->SetTimestamp(_nextTimestamp);
  }
  // Each round asks the codec before pulling, so input it already holds is used up first. With
  // 4000 of 4608 frames collected, it is asked for at most 608, written from frame 4000 on.
  while (_filled < _framesPerBuffer) {
    const uint64_t decoded = DecodeFrames(*_accumulation, _filled, _framesPerBuffer - _filled, _decodeType);
    // Input read without samples before the stream's first ones moves its start on.
    const uint64_t notDecoded = TakeFramesNotDecoded();
    if (!_decoding) _accumulation->AdvanceTimestamp(static_cast<int64_t>(notDecoded));
    // Set after the time stamp was moved, so that skipped time reported by the same call that
    // gives the first samples still counts towards the start.
    _decoding = _decoding || decoded != 0;
    _filled += decoded;
    if (_filled >= _framesPerBuffer || _end.EndOfData) break;
    MediaBuffer input = _link.Pull();
    if (_link.IsOwnEnd(input)) {
      // The codec gives what it held back for more input; then what was collected goes out
      // before the end mark.
      EndInput();
      _end = std::move(input);
      continue;
    }
    // What is not this stream's audio passes straight through. The accumulation and _filled are
    // kept, and the next request goes on filling the same buffer.
    if (!input.Audio || !_link.Matches(input.Stream)) {
      buffer = std::move(input);
      return;
    }
    // A buffer of another channel count or rate starts the stream afresh instead of being
    // decoded into buffers laid out for the old one; what was collected for the old one goes.
    const AudioFormatPtr& format = input.Audio->GetFormat();
    if (format && (format->GetNumChans() != _decodeFormat->GetNumChans() ||
                   format->GetSampleFreq() != _decodeFormat->GetSampleFreq())) {
      // The reset has to come before PutInput, or the codec would lose the new input along with
      // the old. It also sets _filled to 0 for the accumulation made below.
      Reset();
      if (!StartStream(*input.Audio)) return;
      _accumulation = AudioBufferPtr(_decodeFormat, _framesPerBuffer);
      if (!_accumulation) return;
      _accumulation->SetTimestamp(_nextTimestamp);
    }
    PutInput(*input.Audio);
  }
  if (_filled == 0) {
    // Nothing more came before the end mark.
    buffer = std::exchange(_end, MediaBuffer());
    return;
  }
  // Fewer frames than the full length get here only at the end of the data. The buffer is cut to
  // what was written, say 1000 of 4608 frames, so that no unwritten ones go out.
  if (_filled < _framesPerBuffer && !_accumulation->ResizeFrames(_filled)) {
    _accumulation = AudioBufferPtr();
    _filled = 0;
    buffer = std::exchange(_end, MediaBuffer());
    return;
  }
  // Read after the cut and before the accumulation is let go: a buffer stamped 5000 with 4608
  // frames makes the next one start at 9608.
  _nextTimestamp = _accumulation->GetEndTimestamp().Samples;
  AudioBufferPtr output = _outputFormat ? ConvertAudioBuffer(*_accumulation, _outputFormat) : _accumulation;
  // Letting go of the buffer makes the next request take a new one instead of writing into samples
  // already handed on.
  _accumulation = AudioBufferPtr();
  _filled = 0;
  buffer = MediaBuffer(std::move(output), _link.Stream);
}

}  // namespace media
