#pragma once
// The last link of a conversion chain whose working sample type is not the wanted one: every
// audio buffer of its stream is copied into a new pooled buffer of the target PCM type, same
// rate, channels and time stamp. One thread at a time.

#include "media/interfaces/media_processor.h"
#include "media/processors/processor_link.h"

namespace media {

class CopyConvertMediaProcessor final : public AudioProcessor<IMediaProcessor> {
 public:
  void GetMediaData(MediaBuffer& buffer) override;
  // Undefined asks; a PCM type for its stream becomes the target; anything else is refused.
  AudioCodecType SetAudioOutputType(AudioCodecType type, const MediaStreamDescPtr& stream) override;
  uint64_t SetFramesPerBuffer(uint64_t frames, const MediaStreamDescPtr& stream) override {
    return _link.Source ? _link.Source->SetFramesPerBuffer(frames, stream) : 0;
  }
  void Clear() override;
  void Reset() override {}
  void Connect(MediaSourcePtr source) override { _link.Source = std::move(source); }
  // Keeps the object it is given, not a copy.
  void SetStreamDesc(const MediaStreamDescPtr& stream, MediaType kind) override {
    if (kind == MediaType::Audio) _link.Stream = stream;
  }

 private:
  AudioCodecType _target = AudioCodecType::PCM32Float;
  // Made from the buffers' rate and channels; made again when they change.
  AudioFormatPtr _outputFormat;
};

}  // namespace media
