/*
 * Keeps the gain factors together with a flag, recomputed under the same lock at each change, that
 * lets Apply skip the multiplication.
 */
#include "ingest/audio/directions/channel_gains.h"

#include <algorithm>
#include <cmath>

namespace Media {

namespace {

bool AllUnity(const std::vector<float>& gains) {
  return std::all_of(gains.begin(), gains.end(), [](float gain) { return gain == 1.0f; });
}

}  // namespace

void ChannelGains::SetChannels(uint32_t channels) {
  std::lock_guard lock(_mutex);
  // Growing {0.5, 2.0} to three channels gives {0.5, 2.0, 1.0}; shrinking it to one gives {0.5}.
  _gains.resize(channels, 1.0f);
  _unity = AllUnity(_gains);
}

void ChannelGains::Set(std::span<const float> values, bool linear) {
  std::lock_guard lock(_mutex);
  const size_t count = std::min(_gains.size(), values.size());
  for (size_t i = 0; i < count; ++i) {
    // 20 dB becomes 10.0, and 0 dB becomes 1.0, which counts as unity.
    _gains[i] = linear ? values[i] : static_cast<float>(std::pow(10.0, static_cast<double>(values[i]) / 20.0));
  }
  _unity = AllUnity(_gains);
}

void ChannelGains::Apply(float* samples, uint64_t count) {
  std::lock_guard lock(_mutex);
  // An empty vector also counts as unity, so the loop below never indexes one.
  if (_unity || samples == nullptr) return;
  const size_t length = _gains.size();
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
