#pragma once
// What the peer sends: a sine, an index pattern whose every sample tells its frame number, or a
// WAV file; any of them through a libsoxr resampler that plays a sender clock off by some ppm.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "wav_file.h"

typedef struct soxr* soxr_t;

namespace rtp_peer {

// Interleaved float audio of a fixed rate and channel count.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Up to `count` frames into `frames`; fewer (0 at the end) when the source runs out.
  virtual size_t Read(float* frames, size_t count) = 0;
};

class SineSource : public AudioSource {
 public:
  SineSource(uint32_t sampleRate, uint16_t channels, double frequency, double levelDb = -6.0);
  size_t Read(float* frames, size_t count) override;

 private:
  uint32_t _rate;
  uint16_t _channels;
  double _step, _amplitude;
  uint64_t _frame = 0;
};

// Frame n, channel c holds ((n + 4096 c) mod 65536 − 32768) / 32768: exact in every PCM width,
// so a receiver can tell each sample's frame number and check that nothing was lost or moved.
class IndexSource : public AudioSource {
 public:
  explicit IndexSource(uint16_t channels) : _channels(channels) {}
  size_t Read(float* frames, size_t count) override;
  static float Value(uint64_t frame, uint16_t channel);

 private:
  uint16_t _channels;
  uint64_t _frame = 0;
};

// A click of one sample at 0.9 every `periodMs` (the first at frame 0), silence between: what a
// round trip's latency is measured with.
class ImpulseSource : public AudioSource {
 public:
  ImpulseSource(uint32_t sampleRate, uint16_t channels, double periodMs);
  size_t Read(float* frames, size_t count) override;
  static constexpr float kLevel = 0.9f;

 private:
  uint16_t _channels;
  uint64_t _period;
  uint64_t _frame = 0;
};

class WavSource : public AudioSource {
 public:
  // The file's channels are mapped onto `channels` (repeated or dropped).
  WavSource(WavAudio audio, uint16_t channels);
  size_t Read(float* frames, size_t count) override;
  uint32_t SampleRate() const { return _audio.sampleRate; }

 private:
  WavAudio _audio;
  uint16_t _channels;
  size_t _frame = 0;
};

// Resamples a source by out/in rate through libsoxr: a clock offset of `ppm` makes
// rate × (1 + ppm / 10^6) frames out of every `rate` frames in.
class ResampledSource : public AudioSource {
 public:
  // Throws std::runtime_error when libsoxr refuses.
  ResampledSource(std::unique_ptr<AudioSource> source, uint16_t channels, double inputRate, double outputRate);
  ~ResampledSource() override;
  size_t Read(float* frames, size_t count) override;

 private:
  std::unique_ptr<AudioSource> _source;
  uint16_t _channels;
  soxr_t _soxr = nullptr;
  std::vector<float> _input;
  size_t _offset = 0;   // frames of _input already given to libsoxr
  size_t _pending = 0;  // frames of _input not yet taken
  bool _ended = false;
};

// The source a sender needs: "sine:FREQ", "index", "impulse[:MS]" or "wav:PATH", at `rate` with the clock
// offset `ppm`. Throws std::runtime_error for an unknown source.
std::unique_ptr<AudioSource> MakeSource(const std::string& description, uint32_t rate, uint16_t channels, double ppm);

}  // namespace rtp_peer
