/*
 * Collects incoming PCM in a single reused block buffer and reports each full block. `PutBuffer`
 * and `PutFrames` take the lock and wrap their input in a copy function for `Feed`, which does all
 * the block arithmetic. `_fillPosition` carries the unfinished block's length from one feed to the
 * next.
 */
#include "media/codecs/audio_partitioner_pcm.h"

#include <algorithm>
#include <climits>

#include "media/buffers/audio_buffer.h"

namespace media {

// `_block` is sized from the clamped `_blockFrames`, which must therefore stay declared before it.
AudioPartitionerPcm::AudioPartitionerPcm(const AudioFormat& format, int64_t blockFrames)
    : _blockFrames(std::max<int64_t>(blockFrames, 0)),
      _block(_blockFrames > 0 ? AudioBufferPtr(format, static_cast<uint64_t>(_blockFrames)) : AudioBufferPtr()) {}

// A feed running on another thread finishes first; the callback goes with the members, after.
AudioPartitionerPcm::~AudioPartitionerPcm() {
  const std::lock_guard lock(_mutex);
  _block = AudioBufferPtr();
  _fillPosition = 0;
  _blockFrames = 0;
}

void AudioPartitionerPcm::PutBuffer(const AudioBufferPtr& buffer) {
  if (!buffer) return;
  const std::lock_guard lock(_mutex);
  const uint64_t frames = buffer->GetNumFrames();
  Feed([&](uint64_t destination, uint64_t source, uint64_t count) {
         return _block->CopyFrames(*buffer, destination, source, count);
       },
       static_cast<int64_t>(std::min<uint64_t>(frames, INT64_MAX)));
}

void AudioPartitionerPcm::PutFrames(const float* const* channels, uint64_t count) {
  if (channels == nullptr) return;
  const std::lock_guard lock(_mutex);
  Feed([&](uint64_t destination, uint64_t source, uint64_t frames) {
         return _block->WriteChannelsAt(destination, reinterpret_cast<const void* const*>(channels), 32, true, source,
                                        frames);
       },
       static_cast<int64_t>(std::min<uint64_t>(count, INT64_MAX)));
}

int64_t AudioPartitionerPcm::GetFillPosition() {
  const std::lock_guard lock(_mutex);
  return _fillPosition;
}

// Runs with the mutex held by the caller. With blocks of 960, a fill position of 700 and 2500 new
// frames, 260 complete the first block, two more blocks follow, and the last 320 stay as the new
// fill position, provided the callback leaves the position at 0.
void AudioPartitionerPcm::Feed(const Source& source, int64_t total) {
  if (!_block || _blockFrames == 0) return;
  int64_t done = 0;
  int64_t count = std::min(total, _blockFrames - _fillPosition);
  while (count > 0) {
    int64_t written = static_cast<int64_t>(
        source(static_cast<uint64_t>(_fillPosition), static_cast<uint64_t>(done), static_cast<uint64_t>(count)));
    _fillPosition += written;
    done += written;
    if (_fillPosition < _blockFrames) return;  // the block is not complete yet

    // The reset comes before the callback, so that a position the callback sets is kept; resetting
    // afterwards would discard it.
    if (_fillPosition == static_cast<int64_t>(_block->GetNumFrames())) _fillPosition = 0;
    if (OnBlock) OnBlock(*_block, _fillPosition);

    const int64_t remaining = total - done;
    if (remaining == 0) return;
    if (remaining < _blockFrames) {
      // A remainder shorter than a block always starts a new block at its first frame.
      written = static_cast<int64_t>(source(0, static_cast<uint64_t>(done), static_cast<uint64_t>(remaining)));
      _fillPosition = written;
      return;
    }
    // Without this exit, a source that delivers nothing while the position stays at a full block
    // would keep the loop running.
    if (written <= 0) return;
    count = std::min(remaining, _blockFrames - _fillPosition);
  }
}

}  // namespace media
