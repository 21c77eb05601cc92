#pragma once
// Decides sample by sample whether one audio channel carries signal: a DC-blocking level
// detector follows the channel, the gate opens as soon as the level rises above the threshold and
// closes after a hold time counted from its opening. The compressed-PCM encoder keeps one per
// channel. One thread; no allocation.

#include <cstdint>

namespace dsp {

struct NoiseGateParams {
  uint32_t SampleRate = 48000;  // Hz
  double ThresholdDb = -50.0;   // -130 to -6
  double HoldMs = 1000.0;       // at least 0
  double AttackMs = 0.016927;   // above 0
  double ReleaseMs = 28.953;    // above 0
};

class NoiseGate {
 public:
  // 48000 Hz, threshold -50 dB, hold one second, attack 0.016927 ms, release 28.953 ms; closed.
  NoiseGate() noexcept;

  // False, changing nothing, for a rate of 0, attack or release not above 0, a negative hold or a
  // threshold outside -130 to -6 dB. Otherwise takes the parameters (a hold of at least one
  // sample) and keeps the gate's state and the detector's history.
  bool Setup(const NoiseGateParams& params) noexcept;
  // Feeds one sample; true while the gate is open.
  bool Process(double sample) noexcept;
  // Closed, with the detector's history and the hold counter cleared; parameters stay.
  void Reset() noexcept;

  bool IsOpen() const noexcept { return _open; }
  uint32_t GetHoldSamples() const noexcept { return _hold; }
  double GetThreshold() const noexcept { return _threshold; }

 private:
  // Level detector: a first-order high-pass (corner near 5 Hz) and a peak envelope with separate
  // attack and release.
  struct LevelDetector {
    double attack = 1.0;
    double release = 1.0;
    double pole = 1.0;
    double previousInput = 0.0;
    double previousFiltered = 0.0;
    double envelope = 0.0;

    void SetTimes(double attackMs, double releaseMs, uint32_t rate) noexcept;
    double Update(double x) noexcept;
    void Clear() noexcept;
  };

  uint32_t _sampleRate = 48000;
  LevelDetector _detector;
  double _threshold;
  uint32_t _hold = 48000;
  uint32_t _holdCounter = 0;
  bool _open = false;
};

}  // namespace dsp
