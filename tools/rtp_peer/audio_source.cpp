/*
 * Produces the test audio a sender transmits, pulled in blocks through Read. The sine, index and
 * impulse generators compute each frame from a running frame counter, so their output does not
 * depend on how a caller splits its reads, and they do not run out; a WAV source ends with its
 * samples. MakeSource picks one from its text description and, when the rates differ, wraps it in
 * ResampledSource, which pulls from the inner source as libsoxr consumes input.
 */
#include "audio_source.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rtp_peer {

SineSource::SineSource(uint32_t sampleRate, uint16_t channels, double frequency, double levelDb)
    : _rate(sampleRate), _channels(channels), _step(2 * M_PI * frequency / sampleRate), _amplitude(std::pow(10.0, levelDb / 20)) {}

size_t SineSource::Read(float* frames, size_t count) {
  for (size_t i = 0; i < count; ++i, ++_frame) {
    // The phase from the frame number keeps long runs free of accumulated error.
    const float value = static_cast<float>(_amplitude * std::sin(_step * static_cast<double>(_frame % (uint64_t{_rate} * 1000))));
    for (uint16_t c = 0; c < _channels; ++c) frames[i * _channels + c] = value;
  }
  return count;
}

// Frame 0 gives -1.0 on channel 0 and (4096 - 32768) / 32768 = -0.875 on channel 1. The cast to a
// signed type must come before the subtraction, because an unsigned remainder below 32768 would
// wrap.
float IndexSource::Value(uint64_t frame, uint16_t channel) {
  return static_cast<float>((static_cast<int64_t>((frame + 4096u * channel) % 65536) - 32768) / 32768.0);
}

size_t IndexSource::Read(float* frames, size_t count) {
  for (size_t i = 0; i < count; ++i, ++_frame) {
    for (uint16_t c = 0; c < _channels; ++c) frames[i * _channels + c] = Value(_frame, c);
  }
  return count;
}

// 500 ms at 48000 Hz is a click every 24000 frames. The floor of 1 keeps the modulo in Read from
// dividing by zero when the period is shorter than one frame.
ImpulseSource::ImpulseSource(uint32_t sampleRate, uint16_t channels, double periodMs)
    : _channels(channels), _period(std::max<uint64_t>(1, static_cast<uint64_t>(sampleRate * periodMs / 1000))) {}

size_t ImpulseSource::Read(float* frames, size_t count) {
  for (size_t i = 0; i < count; ++i, ++_frame) {
    const float value = _frame % _period == 0 ? kLevel : 0.0f;
    for (uint16_t c = 0; c < _channels; ++c) frames[i * _channels + c] = value;
  }
  return count;
}

WavSource::WavSource(WavAudio audio, uint16_t channels) : _audio(std::move(audio)), _channels(channels) {}

size_t WavSource::Read(float* frames, size_t count) {
  const size_t total = _audio.samples.size() / _audio.channels;
  const size_t take = std::min(count, total - _frame);
  for (size_t i = 0; i < take; ++i, ++_frame) {
    // The remainder maps the channels: a mono file is repeated on both stereo outputs, and a
    // stereo file into mono keeps only its first channel.
    for (uint16_t c = 0; c < _channels; ++c) frames[i * _channels + c] = _audio.samples[_frame * _audio.channels + c % _audio.channels];
  }
  return take;
}

ResampledSource::ResampledSource(std::unique_ptr<AudioSource> source, uint16_t channels, double inputRate, double outputRate)
    : _source(std::move(source)), _channels(channels) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  _soxr = soxr_create(inputRate, outputRate, channels, &error, &io, &quality, nullptr);
  if (error || !_soxr) throw std::runtime_error(std::string("soxr: ") + (error ? error : "cannot create"));
}

ResampledSource::~ResampledSource() { soxr_delete(_soxr); }

size_t ResampledSource::Read(float* frames, size_t count) {
  size_t produced = 0;
  while (produced < count) {
    // Refill only once libsoxr has taken the whole block, since the read overwrites _input. An
    // empty read sets _ended for good, and the source is not asked again.
    if (!_ended && _pending == 0) {
      _input.resize(size_t{256} * _channels);
      _pending = _source->Read(_input.data(), 256);
      _offset = 0;
      _ended = _pending == 0;
    }
    size_t used = 0, made = 0;
    // libsoxr may take part of the input when the output is short: the rest waits for the next
    // call. A null input tells it the source has ended, so it hands out what it still holds.
    const soxr_error_t error = soxr_process(_soxr, _ended ? nullptr : _input.data() + _offset * _channels, _pending,
                                            &used, frames + produced * _channels, count - produced, &made);
    if (error) throw std::runtime_error(std::string("soxr: ") + error);
    _offset += used;
    _pending -= used;
    produced += made;
    // No output is normal while the filter is still filling, so it means the end only after the
    // source has ended.
    if (_ended && made == 0) break;
  }
  return produced;
}

std::unique_ptr<AudioSource> MakeSource(const std::string& description, uint32_t rate, uint16_t channels, double ppm) {
  std::unique_ptr<AudioSource> source;
  double inputRate = rate;
  if (description.rfind("sine:", 0) == 0) {
    source = std::make_unique<SineSource>(rate, channels, std::stod(description.substr(5)));
  } else if (description == "sine") {
    source = std::make_unique<SineSource>(rate, channels, 1000.0);
  } else if (description.rfind("impulse", 0) == 0) {
    const double periodMs = description.size() > 8 && description[7] == ':' ? std::stod(description.substr(8)) : 500.0;
    source = std::make_unique<ImpulseSource>(rate, channels, periodMs);
  } else if (description == "index") {
    source = std::make_unique<IndexSource>(channels);
  } else if (description.rfind("wav:", 0) == 0) {
    auto wav = std::make_unique<WavSource>(ReadWav(description.substr(4)), channels);
    inputRate = wav->SampleRate();
    source = std::move(wav);
  } else {
    throw std::runtime_error("unknown source \"" + description + "\" (sine[:FREQ], index, impulse[:MS], wav:PATH)");
  }
  // One resampler covers both the file's own rate and the clock offset: a 44100 Hz WAV sent at
  // 48000 with 100 ppm goes from 44100 to 48004.8.
  const double outputRate = rate * (1.0 + ppm * 1e-6);
  // With 0 ppm a generated source has equal rates and is returned as it is, so the index pattern
  // reaches the sender with its sample values exact.
  if (inputRate == outputRate) return source;
  return std::make_unique<ResampledSource>(std::move(source), channels, inputRate, outputRate);
}

}  // namespace rtp_peer
