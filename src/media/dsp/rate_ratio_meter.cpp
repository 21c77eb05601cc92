/*
 * Keeps a ring of closed slots and running sums over them, so reading the ratio needs no loop.
 * Push advances the time axis and closes slots, AddCounted fills only the open one, and Trim takes
 * old slots out of the sums.
 */
#include "media/dsp/rate_ratio_meter.h"

namespace dsp {

void RateRatioMeter::Init(uint64_t nominal, uint64_t window, uint64_t slotLength) {
  _nominal = nominal;
  _window = window;
  _slotLength = slotLength;
  Reset();
  // Every stored slot holds at least the slot length and trimming keeps the slots after the
  // oldest below the window, so at most window / slotLength + 2 are ever stored.
  _capacity = window != 0 && slotLength != 0 ? window / slotLength + 10 : 0;
  _slots.resize(_capacity);
}

void RateRatioMeter::Reset() noexcept {
  _head = 0;
  _stored = 0;
  _measuredSum = 0;
  _referenceSum = 0;
  _open = {};
}

bool RateRatioMeter::AddCounted(uint32_t frames) noexcept {
  if (frames != 0 && _open.reference != 0) _open.measured += frames;
  return false;
}

bool RateRatioMeter::Push(uint32_t frames) noexcept {
  if (frames == 0) return false;
  if (_open.reference == 0) {
    _open.reference = frames;
    return false;
  }
  if (_open.measured == 0 || _open.reference < _slotLength) {
    _open.reference += frames;
    return false;
  }
  // Without a ring _stored stays 0, so Trim never reaches its modulo by _capacity.
  if (_capacity != 0) {
    _slots[(_head + _stored) % _capacity] = _open;
    ++_stored;
  }
  _measuredSum += _open.measured;
  _referenceSum += _open.reference;
  _open = {0, frames};
  Trim();
  return true;
}

void RateRatioMeter::Trim() noexcept {
  while (_stored > 0 && _referenceSum > _window) {
    const Slot& oldest = _slots[_head];
    // With _window 100 and a sum of 130, an oldest slot of 40 stays, as only 90 would remain; one
    // of 30 goes.
    if (_referenceSum - oldest.reference < _window) return;
    _measuredSum -= oldest.measured;
    _referenceSum -= oldest.reference;
    _head = (_head + 1) % _capacity;
    --_stored;
  }
}

double RateRatioMeter::GetRatio() const noexcept {
  if (_referenceSum == 0) return 1.0;
  return static_cast<double>(_measuredSum) / static_cast<double>(_referenceSum);
}

}  // namespace dsp
