#pragma once
// The room a simulated driver's outputs reach its inputs through when the loop-back is given an
// echo: each input hears the output of its number one block and `delay` frames late, through a
// short impulse response whose taps lie one frame apart. Sized once when the buffers are made,
// so the callback thread allocates nothing here.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace asio {

class LoopbackEcho {
 public:
  LoopbackEcho(uint32_t delayFrames, std::vector<double> response);

  // Silences the room and sizes it for blocks of `blockFrames` on the outputs numbered
  // `channels` (allocates).
  void Prepare(const std::vector<int32_t>& channels, size_t blockFrames);
  // Keeps the block output `channel` played; an unprepared channel is ignored.
  void Played(int32_t channel, const float* block);
  // Writes the block an input of number `channel` hears; silence when no output has the number.
  void Heard(int32_t channel, float* block) const;

 private:
  struct Output {
    int32_t channel = 0;
    std::vector<float> played;  // the last block + delay + response - 1 frames, oldest first
  };

  const uint32_t delayFrames_;
  const std::vector<double> response_;  // never empty: a lone 1 when none is given
  size_t blockFrames_ = 0;
  std::vector<Output> outputs_;
};

}  // namespace asio
