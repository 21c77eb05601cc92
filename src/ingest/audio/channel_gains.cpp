/*
 * Scales interleaved samples by a repeating list of factors, under one mutex, so gains can change
 * between two Apply calls but not during one.
 */
#include "ingest/audio/channel_gains.h"

#include <algorithm>
#include <cmath>

namespace Media {

void ChannelGains::InitLength(uint32_t entries) {
  std::lock_guard lock(_mutex);
  if (_gains.empty()) _gains.assign(entries, 1.0f);
}

void ChannelGains::Set(std::span<const float> values, bool linear) {
  std::lock_guard lock(_mutex);
  const size_t count = std::min(_gains.size(), values.size());
  for (size_t i = 0; i < count; ++i) {
    // Decibels to an amplitude factor: -20 gives 0.1, 0 gives 1.
    _gains[i] = linear ? values[i] : static_cast<float>(std::pow(10.0, static_cast<double>(values[i]) / 20.0));
  }
  _unity = std::all_of(_gains.begin(), _gains.end(), [](float gain) { return gain == 1.0f; });
}

void ChannelGains::Apply(float* samples, uint64_t count) {
  std::lock_guard lock(_mutex);
  if (_unity || samples == nullptr) return;
  const size_t length = _gains.size();
  // Each call starts at the first gain, so a buffer must begin with the first channel.
  size_t k = 0;
  for (uint64_t i = 0; i < count; ++i) {
    samples[i] *= _gains[k];
    if (++k == length) k = 0;
  }
}

bool ChannelGains::IsUnity() const {
  std::lock_guard lock(_mutex);
  return _unity;
}

std::vector<float> ChannelGains::Get() const {
  std::lock_guard lock(_mutex);
  return _gains;
}

}  // namespace Media
