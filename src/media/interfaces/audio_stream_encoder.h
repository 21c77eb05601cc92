#pragma once
// A processor that turns one PCM audio stream into a compressed one. Answers its own query.

#include "media/audio_format.h"
#include "media/interfaces/media_processor.h"

namespace media {

class IAudioStreamEncoder : public IMediaProcessor {
 public:
  IAudioStreamEncoder* AsAudioStreamEncoder() override { return this; }
  // Opens the codec for the compressed format and chooses the sample type it is given; false,
  // without an output format, when the codec cannot be opened.
  virtual bool SetOutputFormat(const AudioFormatPtr& format) = 0;
  virtual AudioFormatPtr GetOutputFormat() const = 0;
};

}  // namespace media
