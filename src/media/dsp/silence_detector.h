#pragma once
// Watches the level of one audio channel and reports through a callback when it falls silent
// and when it carries signal again, with hysteresis: silence needs a number of consecutive level
// updates at or below a low threshold and ends at the first update above a higher one. The
// audio client's level meters keep one per channel. Used by one thread at a time.

#include <cstdint>
#include <functional>
#include <string>

namespace media {

struct SilenceDetectorSettings {
  // The detector's name, handed to the callback.
  std::wstring Name;
  // Consecutive updates at or below the off level that make the channel silent.
  uint32_t LowUpdateCount = 3000;
  // A level above it ends silence.
  float OnLevelDb = -45.0f;
  // A level at or below it counts towards silence.
  float OffLevelDb = -52.0f;
  // Called with the name and the new state (true = silent); may be empty.
  std::function<void(const std::wstring& name, bool silent)> StateCallback;
};

class SilenceDetector {
 public:
  explicit SilenceDetector(const SilenceDetectorSettings& settings);

  // Takes one level (a linear amplitude, such as dsp::GetPeakLevel gives). The first update
  // reports the state it ends in; later ones report only changes.
  void Update(float level);

  bool IsSilent() const noexcept { return _silent; }
  // The largest level seen.
  float GetPeak() const noexcept { return _peak; }
  // Whether a state has been reported (also when there is no callback to call).
  bool IsReported() const noexcept { return _reported; }
  const std::wstring& GetName() const noexcept { return _name; }

 private:
  uint32_t _lowUpdateCount;
  float _onLevel;   // linear
  float _offLevel;  // linear
  float _peak = 0.0f;
  uint32_t _lowCount = 0;
  bool _silent = true;
  std::function<void(const std::wstring&, bool)> _callback;
  bool _reported = false;
  std::wstring _name;
};

}  // namespace media
