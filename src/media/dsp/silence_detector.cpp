#include "media/dsp/silence_detector.h"

#include <cmath>

namespace media {
namespace {

float DbToAmplitude(float db) { return std::pow(10.0f, db / 20.0f); }

}  // namespace

SilenceDetector::SilenceDetector(const SilenceDetectorSettings& settings)
    : _lowUpdateCount(settings.LowUpdateCount),
      _onLevel(DbToAmplitude(settings.OnLevelDb)),
      _offLevel(DbToAmplitude(settings.OffLevelDb)),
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
