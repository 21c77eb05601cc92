#pragma once
// The process-wide pool of audio buffers, made at media library start-up and destroyed at
// tear-down.

#include "media/buffers/audio_buffer.h"
#include "media/buffers/object_pool.h"

namespace media {

// The pool while the media library runs; null before start-up and after tear-down. A holder of
// a library use (any AudioBufferPtr) always finds it.
ObjectPool<AudioBuffer>* GetAudioBufferPool() noexcept;

}  // namespace media
