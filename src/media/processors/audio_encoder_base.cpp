/*
 * Turns pulled PCM buffers into encoded ones. SetOutputFormat opens the codec and picks the sample
 * type it is fed; GetMediaData then pulls input, converts it to that type where needed, and lets
 * the codec work through it. One input may give no encoded buffer or several, so they pass through
 * _queue and leave one per request.
 */
#include "media/processors/audio_encoder_base.h"

#include "media/audio_sample_traits.h"
#include "media/processors/audio_buffer_conversion.h"

namespace media {

// Picks the narrowest entry that still holds the input's bits, or the widest when none does. With
// widths 32, 24, 16 and an unlisted 20-bit input, 24 replaces 32 and 16 is refused as too small;
// with 16 and 24 for a 32-bit input, the choice climbs to 24. Without a known input type the
// widest entry wins, the earlier one on a tie.
AudioCodecType AudioEncoderBase::ChooseEncodeType(const AudioCodecType* list, AudioCodecType input) {
  if (list == nullptr || *list == AudioCodecType::Undefined) return AudioCodecType::Undefined;
  AudioCodecType choice = list[0];
  if (input == AudioCodecType::Undefined) {
    for (const AudioCodecType* entry = list; *entry != AudioCodecType::Undefined; ++entry) {
      if (GetEffectiveBits(*entry) > GetEffectiveBits(choice)) choice = *entry;
    }
    return choice;
  }
  const uint32_t wanted = GetEffectiveBits(input);
  for (const AudioCodecType* entry = list; *entry != AudioCodecType::Undefined; ++entry) {
    if (*entry == input) return input;
    if (entry == list) continue;
    const uint32_t width = GetEffectiveBits(choice);
    const uint32_t candidate = GetEffectiveBits(*entry);
    if (wanted > width ? candidate > width : candidate < width && candidate >= wanted) choice = *entry;
  }
  return choice;
}

// The type set here is that of the samples coming in. SetOutputFormat reads it when it picks the
// encode type, so it has to be set before that call to have a say in the choice.
AudioCodecType AudioEncoderBase::SetAudioOutputType(AudioCodecType type, const MediaStreamDescPtr& stream) {
  if (_link.Stream && !IsSameStream(_link.Stream, stream)) return AudioCodecType::Undefined;
  if (type == AudioCodecType::Undefined) return _inputType;
  if (!IsPcmAudioCodecType(type)) return AudioCodecType::Undefined;
  _inputType = type;
  return type;
}

bool AudioEncoderBase::SetOutputFormat(const AudioFormatPtr& format) {
  // The old format goes first, so that after a failure below GetMediaData finds none and gives
  // empty buffers.
  _outputFormat.reset();
  _encodeType = AudioCodecType::Undefined;
  if (!format || !OpenCodec(format)) return false;
  const AudioCodecType choice = ChooseEncodeType(GetEncodeTypes(), _inputType);
  if (choice == AudioCodecType::Undefined) return false;
  _outputFormat = format;
  _encodeType = choice;
  return true;
}

void AudioEncoderBase::Clear() {
  CloseCodec();
  _link = {};
  _inputType = AudioCodecType::Undefined;
  _encodeType = AudioCodecType::Undefined;
  _outputFormat.reset();
  _encodedSamples = 0;
  _workFormat.reset();
  _queue.clear();
}

// The output format and the encode type stay, so encoding can go on with new input without another
// SetOutputFormat. Encoded buffers still waiting in the queue are dropped.
void AudioEncoderBase::Reset() {
  RestartCodec();
  _encodedSamples = 0;
  _queue.clear();
  _workFormat.reset();
}

void AudioEncoderBase::Connect(MediaSourcePtr source) {
  if (source == _link.Source) return;
  _link.Source = std::move(source);
  Reset();
}

void AudioEncoderBase::GetMediaData(MediaBuffer& buffer) {
  buffer = MediaBuffer();
  if (!_link.Source || !_outputFormat) return;
  // Input is pulled only while nothing waits. If one input gives three encoded buffers, this
  // request and the next two are served from a single pull.
  while (_queue.empty()) {
    MediaBuffer input = _link.Pull();
    if (!input.Audio || !input.Audio->IsPcm() || !_link.Matches(input.Stream) ||
        input.Audio->GetNumChans() != _outputFormat->GetNumChans()) {
      // The codec was opened for the output format's channels: a buffer of another count is not
      // read as that many.
      buffer = std::move(input);
      return;
    }
    if (!_workFormat) {
      _workFormat =
          std::make_shared<AudioFormat>(_encodeType, input.Audio->GetSampleFreq(), input.Audio->GetNumChans());
    }
    AudioBufferPtr samples = input.Audio;
    if (samples->GetCodecType() != _encodeType) {
      samples = ConvertAudioBuffer(*input.Audio, _workFormat);
      if (!samples) return;
    }
    const uint64_t frames = samples->GetNumFrames();
    for (uint64_t position = 0; position < frames;) {
      const uint64_t consumed = EncodeFrames(*samples, position);
      while (AudioBufferPtr encoded = TakeEncoded()) _queue.push_back(std::move(encoded));
      // The codec took no frames, so the position would stand still and the loop would not end.
      // Its finished buffers are collected before this test, so they are not lost.
      if (consumed == 0) break;
      position += consumed;
    }
  }
  buffer = MediaBuffer(std::move(_queue.front()), _link.Stream);
  _queue.pop_front();
}

}  // namespace media
