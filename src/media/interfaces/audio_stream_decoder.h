#pragma once
// A processor that turns one compressed audio stream into PCM. Answers its own query.

#include "media/audio_format.h"
#include "media/interfaces/media_processor.h"

namespace media {

class IAudioStreamDecoder : public IMediaProcessor {
 public:
  IAudioStreamDecoder* AsAudioStreamDecoder() override { return this; }
  // The stream's format is learnt from its first buffer: this takes any format, keeps nothing
  // and answers true.
  virtual bool SetInputFormat(const AudioFormatPtr& format) = 0;
};

}  // namespace media
