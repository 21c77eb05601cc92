#pragma once
// One audio buffer's frames converted into another PCM format of the same channel count, for
// the processors that change a stream's sample type: any sample types and layouts (interleaved
// or planar) on either side, so that nothing handed on is left unwritten.

#include "media/buffers/audio_buffer_ptr.h"

namespace media {

// A new pooled buffer in `format` holding every frame of `source`, with its time stamp. Empty
// when either is not PCM, the channel counts differ, or memory runs out.
AudioBufferPtr ConvertAudioBuffer(const AudioBuffer& source, const AudioFormatPtr& format);

}  // namespace media
