#pragma once
// Changes the rate of interleaved 32-bit float audio by the fixed ratio of two whole rates,
// exactly: a polyphase windowed-sinc filter on the ratio's reduced terms. Every input frame
// gives at once the output frames it completes, so the output keeps step with the input within
// a frame, never in bursts, and delays it by half the filter (32 frames at the lower rate; 1.5 ms
// at 22.05 kHz). For links that cannot wait for a block resampler to fill, such as an echo
// reference. Init allocates; Process does not. One thread at a time.

#include <cstdint>
#include <vector>

namespace dsp {

class RationalResampler {
 public:
  // Whether Init takes these rates: both positive and a filter table of bounded size (every pair
  // of the usual rates from 8 to 192 kHz).
  static bool Supports(uint32_t inRate, uint32_t outRate);

  // Builds the filter for the rates and starts from silence (allocates). False, leaving a
  // resampler that produces nothing, when Supports refuses or `channels` is 0.
  bool Init(uint32_t inRate, uint32_t outRate, uint32_t channels);
  // Back to silence, before the first input frame (no allocation).
  void Reset();

  // Output frames that `inFrames` more input frames give at most.
  uint64_t MaxOutputFrames(uint64_t inFrames) const;
  // Takes all `inFrames` frames of `in` and writes the output frames they complete to `out`,
  // which has room for MaxOutputFrames(inFrames); returns how many.
  uint64_t Process(const float* in, uint64_t inFrames, float* out);

 private:
  uint32_t _channels = 0;
  uint64_t _up = 0;    // the ratio's terms: output rate / input rate = _up / _down
  uint64_t _down = 0;
  uint32_t _taps = 0;  // per phase
  // _taps coefficients for each of the _up phases, newest input first.
  std::vector<float> _coefficients;
  // Per channel, the last _taps input samples twice over, newest first from _newest, so that a
  // phase's window is contiguous.
  std::vector<float> _history;
  uint32_t _newest = 0;
  // Where the next output frame lies past the newest input frame, in steps of 1 / _up of an
  // input frame: it is due once this falls below _up.
  uint64_t _offset = 0;
};

}  // namespace dsp
