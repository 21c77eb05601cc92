#pragma once
// What every interpolation engine shares: its history of float samples (x[0] the oldest) and
// the timing constants by history length that the resampler template reads.
//
// An engine is a per-channel record with:
//   kStartPosition    read position after Init: the history fills one input frame at a time,
//                     so the first output equals the first input frame;
//   kTailFrames (T)   input frames a block copy keeps back to refill the history;
//   kRefillFrames (K) of those, the frames that only refill and are never output;
//   kBlockCopies      whether bypass may copy whole blocks (the delay is then T - K frames);
//   Clear(), Push(x), BypassTap() (the delayed input in bypass) and Interpolate(t) for t in
//   [0, 1) between the two middle samples, coefficients in double, result stored as float.

#include <array>
#include <cstdint>

namespace dsp::impl {

template <uint32_t N>
struct SampleHistory {
  std::array<float, N> x{};

  void Push(float sample) noexcept {
    for (uint32_t i = 0; i + 1 < N; ++i) x[i] = x[i + 1];
    x[N - 1] = sample;
  }
  void Clear() noexcept { x.fill(0.0f); }
};

// Two samples: output between x0 and x1, delay 1.
struct TwoPointTiming {
  static constexpr double kStartPosition = 2.0;
  static constexpr uint64_t kTailFrames = 1;
  static constexpr uint64_t kRefillFrames = 0;
  static constexpr bool kBlockCopies = true;
};

// Four samples: output between x1 and x2, delay 2.
struct FourPointTiming {
  static constexpr double kStartPosition = 3.0;
  static constexpr uint64_t kTailFrames = 3;
  static constexpr uint64_t kRefillFrames = 1;
  static constexpr bool kBlockCopies = true;
};

// Six samples: output between x2 and x3, delay 3.
struct SixPointTiming {
  static constexpr double kStartPosition = 4.0;
  static constexpr uint64_t kTailFrames = 5;
  static constexpr uint64_t kRefillFrames = 2;
  static constexpr bool kBlockCopies = true;
};

}  // namespace dsp::impl
