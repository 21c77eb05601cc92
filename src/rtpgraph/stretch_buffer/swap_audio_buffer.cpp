/*
 * Hands samples over by swapping sides instead of copying. Fills are kept in samples and results
 * given in frames; before SetUp both operations return empty results.
 */
#include "rtpgraph/stretch_buffer/swap_audio_buffer.h"

#include <algorithm>

namespace Media {

void SwapAudioBuffer::SetUp(uint32_t channels, uint64_t frames) {
  _channels = channels;
  _capacityFrames = frames;
  _capacitySamples = uint64_t{channels} * frames;
  for (std::vector<float>& side : _sides) side.assign(_capacitySamples, 0.0f);
  Empty();
}

SwapAudioBuffer::Reservation SwapAudioBuffer::Reserve(uint64_t frames) noexcept {
  Reservation reservation;
  if (_channels == 0) return reservation;
  uint64_t& fill = _fill[_write];
  const uint64_t freeFrames = (_capacitySamples - fill) / _channels;
  // With 200 samples of stereo capacity and 160 filled, 20 frames are free: asking for 50 reserves
  // 20 and whole is false.
  reservation.frames = std::min(frames, freeFrames);
  reservation.whole = reservation.frames == frames;
  reservation.data = _sides[_write].data() + fill;
  // Counted as filled at once, so the caller must write the samples before the next Take.
  fill += reservation.frames * _channels;
  return reservation;
}

SwapAudioBuffer::Taken SwapAudioBuffer::Take() noexcept {
  Taken taken;
  if (_channels == 0) return taken;
  taken.data = _sides[_write].data();
  taken.frames = _fill[_write] / _channels;
  _write ^= 1;
  Empty();
  return taken;
}

}  // namespace Media
