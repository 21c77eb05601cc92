#pragma once
// Cuts a stream of PCM arriving in buffers of any length into blocks of exactly one encoder
// frame: frames are collected in one block buffer, every completed block goes to OnBlock, and
// the remainder waits for the next feed. Feeding (capture thread) and destruction (the thread
// that tears the stream down) are serialised by a mutex; OnBlock runs under it and must not feed
// the same partitioner.

#include <cstdint>
#include <functional>
#include <mutex>

#include "media/audio_format.h"
#include "media/buffers/audio_buffer_ptr.h"

namespace media {

class AudioPartitionerPcm {
 public:
  // (the block buffer holding one whole block, the fill position); the callback may move the
  // position, which says how many frames of the next block are already in place.
  using BlockCallback = std::function<void(AudioBuffer& block, int64_t& fillPosition)>;

  // A block buffer of `blockFrames` frames in `format` (a PCM format); a partitioner without one,
  // or with 0 block frames, ignores every feed.
  AudioPartitionerPcm(const AudioFormat& format, int64_t blockFrames);
  virtual ~AudioPartitionerPcm();
  AudioPartitionerPcm(const AudioPartitionerPcm&) = delete;
  AudioPartitionerPcm& operator=(const AudioPartitionerPcm&) = delete;

  // Feeds every frame of a PCM buffer, converting its sample type and layout.
  void PutBuffer(const AudioBufferPtr& buffer);
  // Feeds `count` frames from one array of 32-bit float samples per channel.
  void PutFrames(const float* const* channels, uint64_t count);

  int64_t GetFillPosition();

  // Set before the first feed; blocks pass unseen while it is empty.
  BlockCallback OnBlock;

 private:
  // (destination offset in the block, source offset, count) -> frames copied.
  using Source = std::function<uint64_t(uint64_t destination, uint64_t source, uint64_t count)>;

  void Feed(const Source& source, int64_t total);

  int64_t _fillPosition = 0;
  int64_t _blockFrames = 0;
  AudioBufferPtr _block;
  std::mutex _mutex;
};

}  // namespace media
