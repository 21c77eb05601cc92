#include "audiodevs/backends/asio/loopback_echo.h"

#include <algorithm>
#include <utility>

namespace asio {

LoopbackEcho::LoopbackEcho(uint32_t delayFrames, std::vector<double> response)
    : delayFrames_(delayFrames), response_(response.empty() ? std::vector<double>{1.0} : std::move(response)) {}

void LoopbackEcho::Prepare(const std::vector<int32_t>& channels, size_t blockFrames) {
  blockFrames_ = blockFrames;
  outputs_.clear();
  for (int32_t channel : channels) {
    outputs_.push_back({channel, std::vector<float>(blockFrames + delayFrames_ + response_.size() - 1, 0.0f)});
  }
}

void LoopbackEcho::Played(int32_t channel, const float* block) {
  for (Output& output : outputs_) {
    if (output.channel != channel) continue;
    std::vector<float>& played = output.played;
    std::move(played.begin() + static_cast<ptrdiff_t>(blockFrames_), played.end(), played.begin());
    std::copy(block, block + blockFrames_, played.end() - static_cast<ptrdiff_t>(blockFrames_));
  }
}

void LoopbackEcho::Heard(int32_t channel, float* block) const {
  const auto output = std::find_if(outputs_.begin(), outputs_.end(),
                                   [&](const Output& candidate) { return candidate.channel == channel; });
  if (output == outputs_.end()) {
    std::fill(block, block + blockFrames_, 0.0f);
    return;
  }
  // Frame i of the block hears tap t of what was played one block, the delay and t frames before
  // it; the history's first frame is the oldest any tap reaches for the block's first frame.
  const size_t taps = response_.size();
  for (size_t i = 0; i < blockFrames_; ++i) {
    double sum = 0.0;
    for (size_t t = 0; t < taps; ++t) sum += response_[t] * output->played[taps - 1 - t + i];
    block[i] = static_cast<float>(sum);
  }
}

}  // namespace asio
