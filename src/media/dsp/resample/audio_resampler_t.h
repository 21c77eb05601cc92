#pragma once
// The direct resampler around one interpolation engine per channel: read position, ratio ramp,
// exact pass-through at ratio 1.0 and block copies. In the stretch buffers the ratio sits at
// exactly 1.0 most of the time, so at 1.0 the read phase creeps onto an input frame and locks
// into bypass, where the output is the input delayed by a fixed number of frames: a memory copy
// per block. Process allocates nothing. One thread at a time.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/dsp/resample/audio_resampler_direct.h"

namespace dsp {

template <class Engine>
class AudioResamplerT final : public IAudioResamplerDirect {
 public:
  static constexpr uint64_t kTailFrames = Engine::kTailFrames;                  // T
  static constexpr uint64_t kRefillFrames = Engine::kRefillFrames;              // K
  static constexpr uint64_t kDelayFrames = kTailFrames - kRefillFrames;         // D
  // Phase creep per output frame at ratio 1.0.
  static constexpr double kCreep = 0.00001;

  bool Init(double /*inRate*/, double /*outRate*/, uint32_t channels, bool variableRate,
            uint64_t /*quality*/) override {
    _engines.resize(channels);
    _channels = channels;
    _position = Engine::kStartPosition;
    _tail.assign(kTailFrames * channels, 0.0f);
    _tailValid = false;
    _bypass = false;
    for (Engine& engine : _engines) engine.Clear();
    return variableRate;
  }

  bool Process(const float* in, uint64_t inFrames, uint64_t& inUsed, float* out,
               uint64_t outFrames, uint64_t& outProduced) override {
    if constexpr (Engine::kBlockCopies) {
      const uint64_t n = std::min(inFrames, outFrames);
      if (_bypass && n >= 2 * kTailFrames) {
        CopyBlock(in, out, n);
        inUsed = outProduced = n;
        return true;
      }
      if (_tailValid) RefillFromTail();
    }

    const uint64_t channels = _channels;
    uint64_t i = 0, j = 0;
    while (i < inFrames && j < outFrames) {
      if (_bypass) {
        // Bypass ends only through SetIoRatio, so the rest of this call runs here.
        const uint64_t n = std::min(inFrames - i, outFrames - j);
        for (uint64_t f = 0; f < n; ++f, ++i, ++j) PushAndTap(in + i * channels, out + j * channels);
        break;
      }
      if (_position < 1.0) {
        InterpolateFrame(out + j * channels);
        ++j;
        continue;
      }
      const bool skip = _position >= 2.0;
      _position -= 1.0;
      PushFrame(in + i * channels);
      ++i;
      if (!skip) {
        InterpolateFrame(out + j * channels);
        ++j;
      }
    }
    inUsed = i;
    outProduced = j;
    return true;
  }

  void SetIoRatio(double ratio, uint64_t slewFrames) override {
    _target = ratio;
    if (slewFrames > 0) {
      _increment = (ratio - _step) / static_cast<double>(slewFrames);
      if (_increment != 0.0) {
        _bypass = false;
        return;
      }
    }
    _increment = 0.0;
    _step = ratio;
    if (ratio != 1.0) _bypass = false;
    // Leaving bypass keeps a pending tail: the next Process hands the newest input over to the
    // histories through it, so the interpolation continues without a gap.
  }

  void Clear() override {
    _position = Engine::kStartPosition;
    for (Engine& engine : _engines) engine.Clear();
  }

  // State, for inspection.
  bool IsBypass() const noexcept { return _bypass; }
  double GetStep() const noexcept { return _step; }
  double GetPosition() const noexcept { return _position; }
  // Whether the newest input waits in the tail (after a block copy) for the histories.
  bool HasPendingTail() const noexcept { return _tailValid; }

 private:
  void PushAndTap(const float* frame, float* outFrame) noexcept {
    for (uint64_t c = 0; c < _channels; ++c) {
      _engines[c].Push(frame[c]);
      outFrame[c] = _engines[c].BypassTap();
    }
  }

  void PushFrame(const float* frame) noexcept {
    for (uint64_t c = 0; c < _channels; ++c) _engines[c].Push(frame[c]);
  }

  // Outputs one frame at fraction `_position` and advances.
  void InterpolateFrame(float* outFrame) {
    for (uint64_t c = 0; c < _channels; ++c) outFrame[c] = _engines[c].Interpolate(_position);
    Advance();
  }

  // After each interpolated output frame: move the read position by the step in force, then
  // run the ramp, or at ratio 1.0 creep towards the nearest input frame and lock onto it.
  void Advance() noexcept {
    _position += _step;
    if (_increment != 0.0) {
      _step += _increment;
      if (_increment > 0.0 ? _step >= _target : _step <= _target) {
        _step = _target;
        _increment = 0.0;
      }
    } else if (_step == 1.0) {
      if (_position < 1.5) {
        _position -= kCreep;
        if (_position <= 1.0) {
          _position = 1.0;
          _bypass = true;
          _tailValid = false;
        }
      } else {
        _position += kCreep;
      }
    }
  }

  // Bypass over a whole block: the D delayed frames (from the tail, or read out of the
  // histories), then the block less its last D frames; the last T frames stay in the tail.
  void CopyBlock(const float* in, float* out, uint64_t n) noexcept {
    const uint64_t channels = _channels;
    if (_tailValid) {
      std::memcpy(out, _tail.data() + kRefillFrames * channels, kDelayFrames * channels * sizeof(float));
    } else {
      for (uint64_t d = 0; d < kDelayFrames; ++d) {
        for (uint64_t c = 0; c < channels; ++c) {
          _engines[c].Push(0.0f);
          out[d * channels + c] = _engines[c].BypassTap();
        }
      }
    }
    std::memcpy(out + kDelayFrames * channels, in, (n - kDelayFrames) * channels * sizeof(float));
    std::memcpy(_tail.data(), in + (n - kTailFrames) * channels, kTailFrames * channels * sizeof(float));
    _tailValid = true;
  }

  // The histories catch up with the newest input kept in the tail.
  void RefillFromTail() noexcept {
    for (uint64_t f = 0; f < kTailFrames; ++f) PushFrame(_tail.data() + f * _channels);
    _tailValid = false;
  }

  std::vector<Engine> _engines;
  uint64_t _channels = 0;
  double _position = Engine::kStartPosition;
  double _step = 1.0;
  double _target = 1.0;
  double _increment = 0.0;
  bool _bypass = false;
  std::vector<float> _tail;
  bool _tailValid = false;
};

}  // namespace dsp
