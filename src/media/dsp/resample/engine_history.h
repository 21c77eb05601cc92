#pragma once
// What the interpolation engines share: the timing constants by history length that the
// resampler template reads, and the history of float samples (x[0] the oldest) with its bypass
// tap and a flag for coefficients cached from it.
//
// An engine is a per-channel record with:
//   kStartPosition    read position after Init: the history fills one input frame at a time,
//                     so the first output equals the first input frame;
//   kTailFrames (T)   input frames a block copy keeps back to refill the history;
//   kRefillFrames (K) of those, the frames that only refill and are never output;
//   kBlockCopies      whether bypass may copy whole blocks (the delay is then T - K frames);
//   Clear(), Push(x), BypassTap() (the delayed input in bypass) and Interpolate(t) for t in
//   [0, 1) between the two middle samples, computed in double and stored as float.

#include <array>
#include <cstdint>

namespace dsp::impl {

// An engine over N samples outputs between the middle two, N / 2 - 1 frames behind the newest.
template <uint32_t N>
struct EngineTiming {
  static_assert(N % 2 == 0 && N >= 2);
  static constexpr double kStartPosition = N / 2 + 1;
  static constexpr uint64_t kTailFrames = N - 1;
  static constexpr uint64_t kRefillFrames = N / 2 - 1;
  static constexpr bool kBlockCopies = true;
};

template <uint32_t N>
struct SampleHistory {
  std::array<float, N> x{};

  void Push(float sample) noexcept {
    for (uint32_t i = 0; i + 1 < N; ++i) x[i] = x[i + 1];
    x[N - 1] = sample;
  }
  void Clear() noexcept { x.fill(0.0f); }
};

template <uint32_t N>
struct HistoryEngine : EngineTiming<N> {
  void Clear() noexcept {
    h.Clear();
    valid = false;
  }
  void Push(float sample) noexcept {
    h.Push(sample);
    valid = false;
  }
  // The older of the two middle samples: the interpolation at t = 0.
  float BypassTap() const noexcept { return h.x[N / 2 - 1]; }

  SampleHistory<N> h;
  // Coefficients cached from the history are current (engines that cache any).
  bool valid = false;
};

}  // namespace dsp::impl
