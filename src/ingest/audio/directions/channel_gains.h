#pragma once
// Per-channel gains of one direction of the RTP audio client: linear factors, where entry i
// applies to every interleaved sample whose index modulo the vector length is i (one entry per
// channel gives each channel its own gain, the length follows the stream's channel count). An
// empty vector means no gain stage. Set on the brain thread, applied on a device thread; one
// short lock each.

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace Media {

class ChannelGains {
 public:
  // One entry per channel: the channels that remain keep their gains, new ones get 1.0. A
  // length kept from another channel count would give a channel another channel's gain.
  void SetChannels(uint32_t channels);
  // Sets the first min(stored, given) entries to the values, taken as dB (10^(v/20)) unless
  // `linear`; the other entries and the length stay as they are.
  void Set(std::span<const float> values, bool linear);
  // Multiplies `count` interleaved samples by their gains; nothing while there are none or all
  // are 1.0.
  void Apply(float* samples, uint64_t count);

  // No gains, or all of them 1.0: applying them changes nothing.
  bool IsUnity() const;

  std::vector<float> Get() const;

 private:
  mutable std::mutex _mutex;
  std::vector<float> _gains;
  bool _unity = true;  // no gains, or all 1.0
};

}  // namespace Media
