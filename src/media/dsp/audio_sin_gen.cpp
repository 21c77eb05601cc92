/*
 * Generates a sine tone and writes it as interleaved PCM. SetPeriod builds a quarter-wave table
 * and the phase limits, NextSample folds the running phase into that table and moves it on, and
 * FillBuffer picks the sample format and draws one value per frame. The phase outlives each call,
 * so a fill continues the wave where the last one stopped.
 */
#include "media/dsp/audio_sin_gen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "media/dsp/db_to_linear.h"

namespace {

// Full scale of each integer width, limited and truncated toward zero; a NaN is silence.
template <typename Int>
Int ScaleToInt(double value, double scale, double low, double high) noexcept {
  const double scaled = value * scale;
  // std::clamp passes a NaN through, and converting a NaN to an integer is undefined.
  if (std::isnan(scaled)) return 0;
  return static_cast<Int>(std::clamp(scaled, low, high));
}

double LimitToUnit(double value) noexcept { return std::isnan(value) ? 0.0 : std::clamp(value, -1.0, 1.0); }

// One frame after another: `write` stores a value or the silence into one sample.
template <size_t kBytes, typename Write>
void FillFrames(AUDIO_SIN_GEN& generator, uint8_t* out, uint32_t frames, uint32_t channels, uint32_t mask,
                Write write) noexcept {
  for (uint32_t f = 0; f < frames; ++f) {
    const double value = generator.NextSample();
    // The value is drawn once per frame, so the selected channels stay in phase and the tone
    // advances even with an empty mask. The remainder keeps the shift below 32: channel 33 follows
    // bit 1.
    for (uint32_t c = 0; c < channels; ++c, out += kBytes) write(out, (mask >> (c % 32) & 1u) != 0, value);
  }
}

template <typename Sample>
void Store(uint8_t* out, Sample sample) noexcept {
  std::memcpy(out, &sample, sizeof sample);
}

}  // namespace

bool AUDIO_SIN_GEN::SetPeriod(uint32_t period, int32_t step) noexcept {
  if (period > kMaxPeriod) {
    // Refused as a whole: the generator goes silent rather than keep a tone of another period.
    _table.reset();
    _quarter = 0;
    return false;
  }
  _step = step;
  const uint32_t quarter = period < 4 ? 1 : period / 4;
  // A failed allocation leaves _quarter set, so the table is tested too and a repeated call tries
  // again.
  if (_table && quarter == _quarter) return true;
  _table.reset(new (std::nothrow) double[size_t{quarter} + 1]);
  _quarter = quarter;
  _half = 2 * quarter;
  _full = 4 * quarter;
  // An old phase could lie beyond a shorter new cycle and index past the table.
  _phase = 0;
  if (!_table) return false;
  for (uint32_t i = 1; i < quarter; ++i) _table[i] = std::sin(i * std::numbers::pi / (2.0 * quarter));
  _table[0] = 0.0;
  _table[quarter] = 1.0;
  return true;
}

double AUDIO_SIN_GEN::SetLevelDb(double db) noexcept {
  _amplitude = dsp::DbToLinear(db);
  return _amplitude;
}

double AUDIO_SIN_GEN::NextSample() noexcept {
  if (!_table) return 0.0;
  const uint32_t p = _phase;
  // One modulo, for any step: a step far above the cycle costs no loop, a negative one runs back.
  const int64_t next = (int64_t{p} + _step) % int64_t{_full};
  // The remainder keeps the sign of the dividend: phase 0 with step -1000 in a cycle of 48000
  // gives -1000, stored as 47000.
  _phase = static_cast<uint32_t>(next < 0 ? next + _full : next);
  const uint32_t e = p < _half ? p : p - _half;
  // The second half repeats the first negated, and each half mirrors at its quarter: with _quarter
  // 12000, phase 42000 gives e 18000, index 6000 and the value -_table[6000].
  const uint32_t index = e <= _quarter ? e : _half - e;
  const double value = p >= _half ? -_table[index] : _table[index];
  return value * _amplitude;
}

void AUDIO_SIN_GEN::FillBuffer(void* buffer, uint32_t frames, uint32_t channels, uint32_t bitsPerSample, bool isFloat,
                               uint32_t channelMask) noexcept {
  auto* out = static_cast<uint8_t*>(buffer);
  if (out == nullptr) return;
  if (isFloat && bitsPerSample == 32) {
    FillFrames<4>(*this, out, frames, channels, channelMask, [](uint8_t* s, bool on, double v) {
      Store(s, on ? static_cast<float>(LimitToUnit(v)) : 0.0f);
    });
  } else if (isFloat && bitsPerSample == 64) {
    FillFrames<8>(*this, out, frames, channels, channelMask,
                  [](uint8_t* s, bool on, double v) { Store(s, on ? LimitToUnit(v) : 0.0); });
  } else if (isFloat) {
    return;
  } else if (bitsPerSample == 8) {
    // Unsigned samples rest at 128: -1.0 gives 0, and 1.0 is limited to 127, giving 255.
    FillFrames<1>(*this, out, frames, channels, channelMask, [](uint8_t* s, bool on, double v) {
      *s = static_cast<uint8_t>(on ? ScaleToInt<int32_t>(v, 128.0, -128.0, 127.0) + 128 : 128);
    });
  } else if (bitsPerSample == 16) {
    FillFrames<2>(*this, out, frames, channels, channelMask, [](uint8_t* s, bool on, double v) {
      Store(s, on ? ScaleToInt<int16_t>(v, 32768.0, -32768.0, 32767.0) : int16_t{0});
    });
  } else if (bitsPerSample == 24) {
    FillFrames<3>(*this, out, frames, channels, channelMask, [](uint8_t* s, bool on, double v) {
      const int32_t sample = on ? ScaleToInt<int32_t>(v, 8388608.0, -8388608.0, 8388607.0) : 0;
      // Lowest byte first, whatever the machine's byte order.
      s[0] = static_cast<uint8_t>(sample);
      s[1] = static_cast<uint8_t>(sample >> 8);
      s[2] = static_cast<uint8_t>(sample >> 16);
    });
  } else if (bitsPerSample == 32) {
    FillFrames<4>(*this, out, frames, channels, channelMask, [](uint8_t* s, bool on, double v) {
      Store(s, on ? ScaleToInt<int32_t>(v, 2147483648.0, -2147483648.0, 2147483647.0) : int32_t{0});
    });
  }
}
