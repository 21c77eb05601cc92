/*
 * Pulls a buffer from upstream and, when it holds audio of its own stream, replaces that audio
 * with a copy in the target PCM type. The output format is built on the first such buffer and kept
 * until the rate, the channels or the target change.
 */
#include "media/processors/copy_convert_media_processor.h"

#include "media/processors/audio_buffer_conversion.h"

namespace media {

void CopyConvertMediaProcessor::GetMediaData(MediaBuffer& buffer) {
  buffer = _link.Pull();
  if (!buffer.Audio || !_link.Matches(buffer.Stream)) return;
  const AudioFormatPtr& format = buffer.Audio->GetFormat();
  AudioBufferPtr converted;
  if (format) {
    // A stream whose rate or channels change gets a format of its own instead of a wrong label.
    if (!_outputFormat || _outputFormat->GetSampleFreq() != format->GetSampleFreq() ||
        _outputFormat->GetNumChans() != format->GetNumChans()) {
      _outputFormat = std::make_shared<AudioFormat>(_target, format->GetSampleFreq(), format->GetNumChans());
    }
    converted = ConvertAudioBuffer(*buffer.Audio, _outputFormat);
  }
  // Audio without a format cannot be converted and leaves here as a null pointer.
  buffer.Audio = std::move(converted);
}

AudioCodecType CopyConvertMediaProcessor::SetAudioOutputType(AudioCodecType type, const MediaStreamDescPtr& stream) {
  if (type == AudioCodecType::Undefined) return _link.IsOwn(stream) ? _target : AudioCodecType::Undefined;
  if (!IsPcmAudioCodecType(type) || !_link.Matches(stream)) return AudioCodecType::Undefined;
  _target = type;
  // Forces the next buffer to build a format with the new type.
  _outputFormat.reset();
  return type;
}

void CopyConvertMediaProcessor::Clear() {
  _link = {};
  _target = AudioCodecType::PCM32Float;
  _outputFormat.reset();
}

}  // namespace media
