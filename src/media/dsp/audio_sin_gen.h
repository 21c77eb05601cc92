#pragma once
// A sine tone from a quarter-wave table and an integer phase, written into interleaved PCM of
// the usual sample types on the channels a bit mask selects: the signal source of the emulation
// capture device. No trigonometry after SetPeriod: one table look-up and one multiplication per
// frame. Used by one thread at a time.

#include <cstdint>
#include <memory>

#include "media/audio_limits.h"

class AUDIO_SIN_GEN {
 public:
  // No table (every sample 0), step 0, amplitude 1.0.
  AUDIO_SIN_GEN() noexcept = default;
  virtual ~AUDIO_SIN_GEN() = default;
  AUDIO_SIN_GEN(const AUDIO_SIN_GEN&) = delete;
  AUDIO_SIN_GEN& operator=(const AUDIO_SIN_GEN&) = delete;

  // The longest period: one cycle at the highest sample rate of the media library.
  static constexpr uint32_t kMaxPeriod = media::kMaxSampleRate;

  // One cycle takes 4 x floor(period / 4) phase units (4 when period < 4); the phase advances
  // `step` units per sample. Called with (sample rate, frequency in Hz) the tone has exactly that
  // frequency when the rate is a multiple of 4. The table is rebuilt, and the phase restarted,
  // only when the quarter length changes; otherwise the tone runs on with the new step. A period
  // above kMaxPeriod is refused without allocating (false); when the table cannot be allocated
  // (false too) the generator stays silent.
  bool SetPeriod(uint32_t period, int32_t step) noexcept;
  // Amplitude = 10^(dB / 20); returned.
  double SetLevelDb(double db) noexcept;
  // The sample at the current phase times the amplitude, then the phase steps on; 0 without a
  // table.
  double NextSample() noexcept;
  // Writes `frames` interleaved frames of `channels` samples: one NextSample value per frame on
  // every channel whose mask bit (channel index mod 32) is set, silence on the others. Floats of
  // 32 and 64 bits are limited to [-1, 1]; integers of 8 (unsigned), 16, 24 and 32 bits are the
  // value scaled to full scale, limited and truncated toward zero. Any other sample type writes
  // nothing. `buffer` holds frames x channels x bitsPerSample / 8 bytes.
  void FillBuffer(void* buffer, uint32_t frames, uint32_t channels, uint32_t bitsPerSample, bool isFloat,
                  uint32_t channelMask) noexcept;

 private:
  std::unique_ptr<double[]> _table;  // Q + 1 values of the first quarter of a sine
  uint32_t _quarter = 0;
  uint32_t _half = 0;
  uint32_t _full = 0;
  uint32_t _phase = 0;  // in [0, full)
  int32_t _step = 0;
  double _amplitude = 1.0;
};
