/*
 * Produces the samples an input records, chosen by kind in MakeWaveSignalSource. The computed
 * kinds share one Render, which asks Sample for each frame and channel as a float64 and converts
 * the block to the device's format. Sample depends on the frame number and channel alone, so
 * skipped frames leave a jump in the signal instead of shifting it. The loop kind bypasses this
 * and copies bytes from a WaveLoopFifo.
 */
#include "audiodevs/backends/wave/simulated/wave_signal_source.h"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "convert/element_convert.h"
#include "foundation/fs/fs_instance.h"
#include "media/files/wave_header.h"

namespace wave {
namespace {

// Renders through a float64 block, converted to the device's sample type in one call.
class GeneratedSource : public WaveSignalSource {
 public:
  explicit GeneratedSource(const WaveFormat& format) : format_(format) {}

  void Render(uint64_t first, uint32_t frames, uint8_t* out) final {
    const uint32_t channels = format_.Channels;
    // Kept between calls, so that headers of the same size reuse its memory.
    block_.resize(size_t{frames} * channels);
    for (uint32_t i = 0; i < frames; ++i) {
      for (uint32_t c = 0; c < channels; ++c) block_[size_t{i} * channels + c] = Sample(first + i, c);
    }
    convert::ConvertSamples(out, format_.BitsPerSample, format_.FormatTag == kWaveTagFloat, block_.data(), 64, true,
                            frames, channels);
  }

 protected:
  // Sample of frame `frame`, channel `channel`, full scale +-1.
  virtual double Sample(uint64_t frame, uint32_t channel) const = 0;

  const WaveFormat format_;

 private:
  std::vector<double> block_;
};

class SilenceSource final : public GeneratedSource {
 public:
  using GeneratedSource::GeneratedSource;

 private:
  double Sample(uint64_t, uint32_t) const override { return 0.0; }
};

// The phase is taken from (frame x frequency) mod rate in integers, so it stays exact however
// long the device runs.
class SineSource final : public GeneratedSource {
 public:
  // The level is relative to full scale: 0 dB gives amplitude 1, -20 dB gives 0.1.
  SineSource(const WaveFormat& format, uint32_t frequency, double levelDb)
      : GeneratedSource(format), frequency_(frequency), amplitude_(std::pow(10.0, levelDb / 20.0)) {}

 private:
  double Sample(uint64_t frame, uint32_t) const override {
    const uint64_t rate = format_.SamplesPerSec;
    // Reducing the frame first keeps both factors below 2^32, so the product fits 64 bits. At rate
    // 48000 and 1000 Hz, frame 12 gives 12000, a quarter turn and the peak; frame 48 gives 0 and a
    // new period.
    const uint64_t cycle = (frame % rate) * frequency_ % rate;
    return amplitude_ * std::sin(2.0 * std::numbers::pi * static_cast<double>(cycle) / static_cast<double>(rate));
  }

  uint64_t frequency_;
  double amplitude_;
};

class RampSource final : public GeneratedSource {
 public:
  using GeneratedSource::GeneratedSource;

 private:
  // Frame 16384 gives 0.5 and frame 32767 the highest value, just below full scale; frame 32768
  // starts again at 0.
  double Sample(uint64_t frame, uint32_t) const override { return static_cast<double>(frame % 32768) / 32768.0; }
};

class PatternSource final : public GeneratedSource {
 public:
  using GeneratedSource::GeneratedSource;

 private:
  double Sample(uint64_t frame, uint32_t channel) const override {
    // Frame 3, channel 1 gives 3 x 256 + 1 = 769. The largest code is 127 x 256 + 255 = 32767, so
    // the value stays below full scale.
    const int32_t code = static_cast<int32_t>((frame % 128) * 256 + channel % 256);
    return static_cast<double>(code) / 32768.0;
  }
};

// The file's samples as float64, frame after frame.
class WavSource final : public GeneratedSource {
 public:
  // Needs at least one channel and one whole frame, since both counts are divisors;
  // ReadWaveSamples refuses a file without them. File frames map one to one to device frames, with
  // no rate conversion.
  WavSource(const WaveFormat& format, std::vector<double> samples, uint32_t fileChannels)
      : GeneratedSource(format),
        samples_(std::move(samples)),
        fileChannels_(fileChannels),
        fileFrames_(samples_.size() / fileChannels) {}

 private:
  double Sample(uint64_t frame, uint32_t channel) const override {
    // In a stereo file of 100 frames, frame 205 of channel 3 reads file frame 5, channel 1, at
    // index 5 x 2 + 1 = 11.
    return samples_[(frame % fileFrames_) * fileChannels_ + channel % fileChannels_];
  }

  std::vector<double> samples_;
  uint64_t fileChannels_;
  uint64_t fileFrames_;
};

// Ignores the frame position: it takes the next bytes waiting in the queue, so a gap between
// headers does not by itself skip audio.
class LoopSource final : public WaveSignalSource {
 public:
  LoopSource(const WaveFormat& format, std::shared_ptr<WaveLoopFifo> loop) : format_(format), loop_(std::move(loop)) {}

  void Render(uint64_t, uint32_t frames, uint8_t* out) override {
    loop_->Pull(format_, out, size_t{frames} * format_.BlockAlign);
  }

 private:
  const WaveFormat format_;
  std::shared_ptr<WaveLoopFifo> loop_;
};

// The PCM samples of a WAVE file; false when it cannot be read or holds no whole frame.
bool ReadWaveSamples(const std::wstring& path, std::vector<double>& samples, uint32_t& channels) {
  fs::ScopedFSUser user;
  // A regular file only: a FIFO or device named as the source fails at once.
  std::unique_ptr<fs::IFile> file =
      fs::GetFS().OpenFile(path, fs::kOpenModeReadExisting | fs::kOpenRegularOnly, 0);
  RIFF::WaveHeader header;
  if (!file || !RIFF::ParseWaveHeader(header, *file) || header.GetCodecKind() != RIFF::WaveCodecKind::Pcm) {
    return false;
  }
  channels = header.GetNumChans();
  const uint32_t frameBytes = header.GetFrameSizeBytes();
  // The division drops a partial frame at the end of the data.
  const uint64_t frames = frameBytes == 0 ? 0 : header.GetDataSize() / frameBytes;
  // The read below takes a 32-bit byte count, so larger files are refused.
  if (channels == 0 || frames == 0 || frames * frameBytes > UINT32_MAX) return false;
  std::vector<uint8_t> data(frames * frameBytes);
  uint32_t done = 0;
  // A file shorter than its header claims fails here instead of playing zeros for the rest.
  if (!file->ReadAt(header.GetDataOffset(), data.data(), static_cast<uint32_t>(data.size()), done, false) ||
      done != data.size()) {
    return false;
  }
  samples.resize(frames * channels);
  return convert::ConvertSamples(samples.data(), 64, true, data.data(), header.GetBitsPerSample(), header.IsFloat(),
                                 frames, channels);
}

}  // namespace

std::unique_ptr<WaveSignalSource> MakeWaveSignalSource(const SimulatedWaveSource& config, const WaveFormat& format,
                                                       std::shared_ptr<WaveLoopFifo> loop) {
  switch (config.Kind) {
    case WaveSourceKind::Sine:
      return std::make_unique<SineSource>(format, config.Frequency, config.LevelDb);
    case WaveSourceKind::Ramp:
      return std::make_unique<RampSource>(format);
    case WaveSourceKind::Pattern:
      return std::make_unique<PatternSource>(format);
    case WaveSourceKind::Wav: {
      std::vector<double> samples;
      uint32_t channels = 0;
      // An unreadable file is the one case that returns null; the caller has to check for it.
      if (!ReadWaveSamples(config.Path, samples, channels)) return nullptr;
      return std::make_unique<WavSource>(format, std::move(samples), channels);
    }
    case WaveSourceKind::Loop:
      // Without a queue to record from, the loop kind falls through to silence.
      if (loop) return std::make_unique<LoopSource>(format, std::move(loop));
      break;
    case WaveSourceKind::Silence:
      break;
  }
  return std::make_unique<SilenceSource>(format);
}

}  // namespace wave
