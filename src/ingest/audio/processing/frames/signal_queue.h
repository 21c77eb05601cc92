#pragma once
// One signal of a processor kept as a stream between the caller's buffers and the 10 ms frames,
// which cut it at different places when its rate is not the capture's: the caller's pieces are
// cut where the capture's frames end, scaled to the signal's own frames, so ten milliseconds of
// pieces seldom hold exactly one frame of it. The far end goes in a piece at a time and leaves a
// frame at a time, in the format the module works it in; the output goes in a frame at a time
// and leaves in the caller's pieces, in the caller's format (RateBridge resamples either). When
// more is taken than the queue holds, silence goes first and the signal is that much later from
// then on, so that every sample passes once and in order. The queue holds two frames; what does
// not fit (a caller whose far end runs faster than its rate) is dropped, the newest samples
// first. Made when the formats are set; pushing and popping allocate nothing.

#include <cstdint>

#include "ingest/audio/processing/frames/audio_processor_buffer_set.h"

namespace Media::AudioProcessing {

class SignalQueue {
 public:
  using Signal = AudioProcessorBufferSet::Signal;

  // Holds nothing and takes nothing.
  SignalQueue() = default;
  // Room for two frames of `format` (allocates); none when it is not valid PCM.
  explicit SignalQueue(const media::AudioFormat& format);

  bool IsFor(const media::AudioFormat& format) const { return _queue.format == format; }
  // Frames held.
  uint64_t Count() const { return _count; }
  void Clear() { _start = _count = 0; }

  // Appends `count` frames of the caller's `from`, from `start`, converted.
  void Push(const media::AudioBuffer& from, uint64_t start, uint64_t count);
  // Moves the oldest `count` frames into the caller's `to`, from `start`, converted.
  void Pop(media::AudioBuffer& to, uint64_t start, uint64_t count);
  // Moves the oldest frame's worth into `frame`, a signal of the queue's format.
  void PopFrame(Signal& frame);

 private:
  // Frames of room for more.
  uint64_t Room() const;
  // Where `count` more frames are appended: at the end of what is held, which moves to the front
  // of the room first when they would not fit behind it.
  uint64_t EndFor(uint64_t count);
  // Silence in front of what is held, so that at least `count` frames are (within the room).
  void HoldAtLeast(uint64_t count);
  // Drops the oldest `count` frames.
  void Drop(uint64_t count);

  Signal _queue;
  // What is held: frames [_start, _start + _count) of the queue's planes. Taking moves the start
  // on, so that a caller's small pieces copy nothing twice.
  uint64_t _start = 0;
  uint64_t _count = 0;
};

}  // namespace Media::AudioProcessing
