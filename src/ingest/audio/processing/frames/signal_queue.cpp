#include "ingest/audio/processing/frames/signal_queue.h"

#include <algorithm>

namespace Media::AudioProcessing {

SignalQueue::SignalQueue(const media::AudioFormat& format)
    : _queue(Signal::Make(format, 2 * AudioProcessorBufferSet::kFrameMs)) {}

uint64_t SignalQueue::Room() const { return _queue.buffer ? _queue.buffer->GetNumFrames() - _count : 0; }

void SignalQueue::Push(const media::AudioBuffer& from, uint64_t start, uint64_t count) {
  count = std::min(count, Room());
  // CopyFrames reads a count of 0 as "all that follow".
  if (count == 0) return;
  _count += _queue.buffer->CopyFrames(from, _count, start, count);
}

void SignalQueue::Pop(media::AudioBuffer& to, uint64_t start, uint64_t count) {
  if (!_queue.buffer || count == 0) return;
  HoldAtLeast(count);
  count = std::min(count, _count);
  if (count == 0) return;
  to.CopyFrames(*_queue.buffer, start, 0, count);
  Drop(count);
}

void SignalQueue::PushFrame(const Signal& frame) {
  const uint64_t count = std::min(AudioProcessorBufferSet::FrameSamples(_queue), Room());
  if (count == 0 || frame.Channels() != _queue.Channels()) return;
  for (uint32_t c = 0; c < _queue.Channels(); ++c) std::copy_n(frame.planes[c], count, _queue.planes[c] + _count);
  _count += count;
}

void SignalQueue::PopFrame(Signal& frame) {
  const uint64_t count = AudioProcessorBufferSet::FrameSamples(_queue);
  if (!_queue.buffer || frame.Channels() != _queue.Channels()) return;
  HoldAtLeast(count);
  for (uint32_t c = 0; c < _queue.Channels(); ++c) std::copy_n(_queue.planes[c], count, frame.planes[c]);
  Drop(count);
}

void SignalQueue::HoldAtLeast(uint64_t count) {
  if (_count >= count) return;
  const uint64_t silence = std::min(count - _count, Room());
  for (float* plane : _queue.planes) {
    std::copy_backward(plane, plane + _count, plane + _count + silence);
    std::fill_n(plane, silence, 0.0f);
  }
  _count += silence;
}

void SignalQueue::Drop(uint64_t count) {
  count = std::min(count, _count);
  for (float* plane : _queue.planes) std::copy(plane + count, plane + _count, plane);
  _count -= count;
}

}  // namespace Media::AudioProcessing
