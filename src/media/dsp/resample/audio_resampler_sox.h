#pragma once
// The buffered resampler over libsoxr (quality recipe 4, one thread). See IAudioResampler.

#include <cstdint>
#include <memory>

#include "media/dsp/resample/audio_resampler.h"
#include "media/dsp/resample/byte_queue.h"
#include "media/dsp/resample/soxr_handle.h"

namespace dsp {

class AudioResamplerSoX final : public IAudioResampler {
 public:
  // No converter; 32-bit integer interleaved on both sides, no rates, no channels, fixed rate,
  // maximum ratio 2.0, ratio 1.0.
  static std::shared_ptr<AudioResamplerSoX> Create();

  AudioResamplerSoX(const AudioResamplerSoX&) = delete;
  AudioResamplerSoX& operator=(const AudioResamplerSoX&) = delete;

  void Reset() override;
  bool SetInputFormat(uint32_t rate, uint32_t channels, uint32_t bitsPerSample, bool isFloat,
                      bool planar) override;
  bool SetOutputFormat(uint32_t rate, uint32_t channels, uint32_t bitsPerSample, bool isFloat,
                       bool planar) override;
  // Planar layouts are taken only with one channel (where they equal interleaved ones): the
  // queue holds whole frames.
  bool Init(uint64_t primeFrames, bool variableRate, double maxRatio) override;
  double GetDelay() override { return _delay; }
  bool Push(const void* input, uint64_t frames) override;
  void PushSilence(uint64_t frames) override;
  bool Drain() override;
  uint64_t GetOutputFrames() override;
  bool ReadOutput(void* destination, uint64_t frames) override;
  const void* PeekOutput(uint64_t frames) override;
  bool ConsumeOutput(uint64_t frames) override;
  void Clear() override;
  bool SetIoRatio(double ratio, uint64_t slewFrames) override;

  // libsoxr's sample layout numbers of each side (see soxr_handle.h).
  uint32_t GetInputDatatype() const noexcept { return _inputDatatype; }
  uint32_t GetOutputDatatype() const noexcept { return _outputDatatype; }
  // Output frames the queue's store holds without growing, queued or not.
  uint64_t GetQueueCapacityFrames() const noexcept;
  // The text of the last failed Push or Drain: libsoxr's, or our own for a converter that
  // claimed more than it was offered. Null when none failed.
  const char* GetLastError() const noexcept { return _lastError; }

 private:
  AudioResamplerSoX() = default;

  uint64_t OutputFrameBytes() const noexcept { return uint64_t{_outputChannels} * _outputBytesPerSample; }

  impl::SoxrHandle _soxr;
  uint32_t _inputBytesPerSample = 4;
  uint32_t _outputBytesPerSample = 4;
  uint32_t _inputDatatype = 2;
  uint32_t _outputDatatype = 2;
  double _inputRate = 0.0;
  double _outputRate = 0.0;
  uint32_t _inputChannels = 0;
  uint32_t _outputChannels = 0;
  double _delay = 0.0;
  impl::SoxrSettings _settings;
  impl::ByteQueue _queue;
  bool _variableRate = false;
  double _maxRatio = 2.0;
  double _ratio = 1.0;
  const char* _lastError = nullptr;
};

}  // namespace dsp
