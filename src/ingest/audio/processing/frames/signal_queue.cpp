/*
 * Keeps the held samples as one window, _start and _count, that slides through a fixed buffer and
 * applies to all planes alike. Push appends behind it; Pop and PopFrame have HoldAtLeast pad its
 * front with silence, copy from _start, then let Drop advance it.
 */
#include "ingest/audio/processing/frames/signal_queue.h"

#include <algorithm>

namespace Media::AudioProcessing {

SignalQueue::SignalQueue(const media::AudioFormat& format)
    : _queue(Signal::Make(format, 2 * AudioProcessorBufferSet::kFrameMs)) {}

uint64_t SignalQueue::Room() const { return _queue.buffer ? _queue.buffer->GetNumFrames() - _count : 0; }

uint64_t SignalQueue::EndFor(uint64_t count) {
  // Needs count <= Room(), which Push ensures; otherwise the end would overrun even after the
  // move.
  if (_start + _count + count > _queue.buffer->GetNumFrames()) {
    for (float* plane : _queue.planes) std::copy(plane + _start, plane + _start + _count, plane);
    _start = 0;
  }
  return _start + _count;
}

void SignalQueue::Push(const media::AudioBuffer& from, uint64_t start, uint64_t count) {
  count = std::min(count, Room());
  // CopyFrames reads a count of 0 as "all that follow".
  if (count == 0) return;
  _count += _queue.buffer->CopyFrames(from, EndFor(count), start, count);
}

void SignalQueue::Pop(media::AudioBuffer& to, uint64_t start, uint64_t count) {
  if (!_queue.buffer || count == 0) return;
  HoldAtLeast(count);
  // Padding stops at the buffer's capacity, so a larger request is cut to what is held.
  count = std::min(count, _count);
  if (count == 0) return;
  to.CopyFrames(*_queue.buffer, start, _start, count);
  Drop(count);
}

void SignalQueue::PopFrame(Signal& frame) {
  const uint64_t count = AudioProcessorBufferSet::FrameSamples(_queue);
  if (!_queue.buffer || frame.Channels() != _queue.Channels()) return;
  HoldAtLeast(count);
  for (uint32_t c = 0; c < _queue.Channels(); ++c) std::copy_n(_queue.planes[c] + _start, count, frame.planes[c]);
  Drop(count);
}

void SignalQueue::HoldAtLeast(uint64_t count) {
  if (_count >= count) return;
  // With 300 held at _start 100 and 480 asked, silence is 180: samples move to 180..479, zeros
  // fill 0..179.
  const uint64_t silence = std::min(count - _count, Room());
  for (float* plane : _queue.planes) {
    // Room in front first: what is held moves back when there is too little.
    if (_start < silence) std::copy_backward(plane + _start, plane + _start + _count, plane + silence + _count);
    std::fill_n(plane + std::max(_start, silence) - silence, silence, 0.0f);
  }
  // Updated only after the loop, because each plane is shifted from the same old _start.
  _start = std::max(_start, silence) - silence;
  _count += silence;
}

void SignalQueue::Drop(uint64_t count) {
  count = std::min(count, _count);
  _start += count;
  _count -= count;
  // An empty window restarts at the front, sparing EndFor a later move.
  if (_count == 0) _start = 0;
}

}  // namespace Media::AudioProcessing
