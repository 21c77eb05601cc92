/*
 * Converts the decibel thresholds to linear once, so that Update merely compares amplitudes as it
 * steps a two-state machine that starts silent.
 */
#include "media/dsp/silence_detector.h"

#include "media/dsp/db_to_linear.h"

namespace media {

SilenceDetector::SilenceDetector(const SilenceDetectorSettings& settings)
    : _lowUpdateCount(settings.LowUpdateCount),
      _onLevel(dsp::DbToLinear(settings.OnLevelDb)),
      _offLevel(dsp::DbToLinear(settings.OffLevelDb)),
      _callback(settings.StateCallback),
      _name(settings.Name) {}

void SilenceDetector::Update(float level) {
  if (level > _peak) _peak = level;
  bool changed = false;
  if (_silent) {
    if (level > _onLevel) {
      _silent = false;
      _lowCount = 0;
      changed = true;
    }
  } else if (level > _offLevel) {
    // The low updates must be consecutive: with a count of 3000, 2999 low ones and then one above
    // the off level start over from 0.
    _lowCount = 0;
  } else if (++_lowCount >= _lowUpdateCount) {
    _silent = true;
    changed = true;
  }
  if (!changed && _reported) return;
  _reported = true;
  if (_callback) _callback(std::wstring(_name), _silent);
}

}  // namespace media
