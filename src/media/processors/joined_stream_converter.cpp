/*
 * Converts a joined stream to the output's channels and rate and queues the result as floats until
 * it is taken. Start sets the layout, Push and PushSilence feed the stream, and Finish settles its
 * length; Take may be called in between. Samples pass through Mix first, then through the
 * resampler if the rates differ, and AppendConverted puts them in the queue. The input and output
 * frame counts are what hold the stream to its exact length.
 */
#include "media/processors/joined_stream_converter.h"

#include <algorithm>

#include "convert/element_convert.h"
#include "foundation/time/mul_div.h"
#include "media/audio_sample_traits.h"
#include "media/dsp/resample/audio_resampler_sox.h"

namespace media {
namespace {

// The stream resampler's bound on the ratio, which a fixed ratio does not use.
constexpr double kMaxRatio = 2.0;

}  // namespace

JoinedStreamConverter::JoinedStreamConverter() = default;
JoinedStreamConverter::~JoinedStreamConverter() = default;

bool JoinedStreamConverter::Start(uint32_t rate, uint32_t channels, uint32_t outputRate, uint32_t outputChannels) {
  _converting = false;
  if (rate == 0 || channels == 0 || outputRate == 0 || outputChannels == 0) return false;
  if (rate != outputRate) {
    if (!_resampler) _resampler = dsp::AudioResamplerSoX::Create();
    // Both sides use the output's channel count, because Mix has already changed the channels
    // before the resampler sees a frame.
    if (!_resampler || !_resampler->SetInputFormat(rate, outputChannels, 32, true, false) ||
        !_resampler->SetOutputFormat(outputRate, outputChannels, 32, true, false) ||
        !_resampler->Init(0, false, kMaxRatio)) {
      return false;
    }
  }
  _rate = rate;
  _channels = channels;
  _outputRate = outputRate;
  _outputChannels = outputChannels;
  _inputFrames = 0;
  _outputFrames = 0;
  _converting = true;
  return true;
}

bool JoinedStreamConverter::Mix(const void* samples, uint64_t frames, uint32_t channels, AudioCodecType type) {
  const AudioSampleTraits& traits = GetAudioSampleTraits(type);
  if (traits.IsPlanar || traits.BitsPerSample == 0) return false;
  _read.resize(frames * channels);
  if (!convert::ConvertSamplesToFloat32(_read.data(), samples, frames, channels,
                                        static_cast<int32_t>(traits.BitsPerSample), traits.IsFloat)) {
    return false;
  }
  if (channels == _outputChannels) {
    // Swapping avoids a copy, and both vectors keep their storage for later calls.
    _mixed.swap(_read);
    return true;
  }
  _mixed.resize(frames * _outputChannels);
  for (uint64_t frame = 0; frame < frames; ++frame) {
    const float* in = _read.data() + frame * channels;
    float* out = _mixed.data() + frame * _outputChannels;
    // One channel goes into every channel; more are mixed to their mean.
    float mean = 0.0f;
    for (uint32_t channel = 0; channel < channels; ++channel) mean += in[channel];
    mean /= static_cast<float>(channels);
    for (uint32_t channel = 0; channel < _outputChannels; ++channel) {
      // Between two layouts of several channels nothing is averaged: channels are copied by index.
      // From 6 to 2 the first two remain, and from 2 to 6 the last four are silent. From 2 to 1,
      // samples 0.2 and 0.6 give 0.4.
      out[channel] = channels == 1 || _outputChannels == 1 ? mean : (channel < channels ? in[channel] : 0.0f);
    }
  }
  return true;
}

uint64_t JoinedStreamConverter::OutputLength() const {
  if (_rate == _outputRate) return _inputFrames;
  // Worked out from the total, so rounding does not add up over pushes. From 48000 to 44100, 1000
  // frames give 918 (918.75 rounded down) and 2000 give 1837, so the second thousand adds 919.
  return static_cast<uint64_t>(MulDiv64(static_cast<int64_t>(_inputFrames), _outputRate, _rate));
}

void JoinedStreamConverter::AppendConverted(const float* frames, uint64_t count) {
  // Up to the stream's length so far: the resampler may give a sample or so more than the input
  // already covers, which would lengthen the stream.
  const uint64_t length = OutputLength();
  // The inner minimum keeps the unsigned difference from wrapping below zero. With a length of 918
  // and 900 frames given out, a count of 20 is cut to 18.
  const uint64_t taken = std::min(count, length - std::min(length, _outputFrames));
  // Taken samples are erased only once they make up at least half of the queue, so an erase never
  // moves more samples than it removes.
  if (_taken != 0 && 2 * _taken >= _output.size()) {
    _output.erase(_output.begin(), _output.begin() + static_cast<std::ptrdiff_t>(_taken));
    _taken = 0;
  }
  _output.insert(_output.end(), frames, frames + taken * _outputChannels);
  _outputFrames += taken;
}

void JoinedStreamConverter::MoveResampled() {
  const uint64_t count = _resampler->GetOutputFrames();
  if (count == 0) return;
  const auto* frames = static_cast<const float*>(_resampler->PeekOutput(count));
  if (frames != nullptr) AppendConverted(frames, count);
  _resampler->ConsumeOutput(count);
}

bool JoinedStreamConverter::Push(const void* samples, uint64_t frames, AudioCodecType type) {
  if (!_converting || frames == 0) return _converting;
  if (!Mix(samples, frames, _channels, type)) return false;
  // Counted before anything is appended, because AppendConverted limits the output by this total
  // and would otherwise cut the new frames.
  _inputFrames += frames;
  if (_rate == _outputRate) {
    AppendConverted(_mixed.data(), frames);
    return true;
  }
  const bool pushed = _resampler->Push(_mixed.data(), frames);
  // Runs even after a failed push; the frames are already counted, so Finish makes up with silence
  // for what never came out.
  MoveResampled();
  return pushed;
}

void JoinedStreamConverter::PushSilence(uint64_t frames) {
  if (!_converting || frames == 0) return;
  _inputFrames += frames;
  if (_rate == _outputRate) {
    _mixed.assign(frames * _outputChannels, 0.0f);
    AppendConverted(_mixed.data(), frames);
    return;
  }
  _resampler->PushSilence(frames);
  MoveResampled();
}

void JoinedStreamConverter::Finish() {
  if (!_converting) return;
  if (_rate != _outputRate) {
    _resampler->Drain();
    MoveResampled();
    _resampler->Clear();
  }
  // A failed or short drain leaves silence, so that the stream keeps its length.
  const uint64_t length = OutputLength();
  // If 1000 frames from 48000 to 44100 gave only 910, 8 silent frames bring the stream to 918.
  if (_outputFrames < length) {
    _output.resize(_output.size() + (length - _outputFrames) * _outputChannels, 0.0f);
    _outputFrames = length;
  }
  _converting = false;
}

bool JoinedStreamConverter::Queue(const void* samples, uint64_t frames, AudioCodecType type) {
  // The output channels come from an earlier Start, so nothing can be queued before the first one.
  // These frames stay out of the stream's frame counts.
  if (_outputChannels == 0 || !Mix(samples, frames, _outputChannels, type)) return false;
  _output.insert(_output.end(), _mixed.begin(), _mixed.end());
  return true;
}

uint64_t JoinedStreamConverter::Take(AudioBuffer& target, uint64_t first, uint64_t frames) {
  if (!HasOutput() || target.GetNumChans() != _outputChannels) return 0;
  const uint64_t waiting = (_output.size() - _taken) / _outputChannels;
  const uint64_t count = std::min(frames, waiting);
  // The position moves on by what WriteAt reports, so frames it did not write stay queued for the
  // next call.
  const uint64_t written = target.WriteAt(_output.data() + _taken, 32, true, first, count);
  _taken += written * _outputChannels;
  if (_taken == _output.size()) {
    _output.clear();
    _taken = 0;
  }
  return written;
}

void JoinedStreamConverter::Reset() {
  // The layout and the resampler object outlive a reset, so Queue still works after it.
  if (_resampler && _converting && _rate != _outputRate) _resampler->Clear();
  _converting = false;
  _inputFrames = 0;
  _outputFrames = 0;
  _output.clear();
  _taken = 0;
}

}  // namespace media
