#include "rtpgraph/stretch_ratio/fill_level_filter.h"

void FillLevelFilter::Init(uint32_t rate) {
  _window = rate != 0 ? rate : kRingEntries;
  _period = rate;
  _ring.assign(kRingEntries, Entry{});
  _perSecond.Reset(10, 0.0);
  Clear();
}

void FillLevelFilter::Clear() noexcept {
  _accumulator = 0;
  _total = 0;
  _start = 0;
  _count = 0;
  _totalWeight = 0;
  _sum = 0;
  _perSecond.Refill(0.0);
}

void FillLevelFilter::Push(int64_t deviation, uint64_t frames) noexcept {
  if (_ring.empty()) return;
  _total += frames;
  while (_count != 0 && (_count >= kRingEntries || _count >= _window)) {
    const Entry& oldest = _ring[_start];
    _sum -= oldest.deviation;
    _totalWeight -= oldest.weight;
    _start = (_start + 1) % kRingEntries;
    --_count;
  }
  _ring[(_start + _count) % kRingEntries] = Entry{deviation, 1};
  ++_count;
  _sum += deviation;
  _totalWeight += 1;
  _accumulator += frames;
  if (_accumulator > _period) {
    _perSecond.Push(MeanDeviation());
    _accumulator -= _period;
  }
}

double FillLevelFilter::MeanDeviation() const noexcept {
  return _count != 0 ? static_cast<double>(_sum) / static_cast<double>(_count) : 0.0;
}
