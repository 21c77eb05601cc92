/*
 * Changes the sample rate of a PCM stream by pushing pulled buffers into a resampling engine and
 * cutting its output into buffers of _framesPerBuffer frames. Setters only store values and raise
 * _setUpNeeded; the engine is set up at the next GetMediaData, which drops what it still held.
 * GetMediaData takes queued output before it pulls more input. An end mark is parked in _end while
 * the drained frames go out, one buffer for each call.
 */
#include "media/processors/audio_stream_resampler_soxr.h"

#include <algorithm>
#include <utility>

#include "media/audio_sample_traits.h"
#include "media/dsp/resample/audio_resampler_sox.h"
#include "media/processors/audio_buffer_conversion.h"

namespace media {
namespace {

// The engine runs floats at 32 or 64 bits (other widths at 64) and integers at 16 or 32 bits
// (other widths at 32).
uint32_t EngineBits(const AudioSampleTraits& traits) {
  if (traits.IsFloat) return traits.BitsPerSample == 32 || traits.BitsPerSample == 64 ? traits.BitsPerSample : 64;
  return traits.BitsPerSample == 16 || traits.BitsPerSample == 32 ? traits.BitsPerSample : 32;
}

}  // namespace

// Clear also creates the engine, so a new object and a cleared one start from the same state.
AudioStreamResamplerBySoXr::AudioStreamResamplerBySoXr() { Clear(); }

AudioCodecType AudioStreamResamplerBySoXr::SetAudioOutputType(AudioCodecType type, const MediaStreamDescPtr& stream) {
  if (type == AudioCodecType::Undefined) return _link.IsOwn(stream) ? _sampleType : AudioCodecType::Undefined;
  if (!IsPcmAudioCodecType(type)) return AudioCodecType::Undefined;
  const AudioSampleTraits& traits = GetAudioSampleTraits(type);
  if (traits.IsPlanar || traits.IsMsbFirst) {
    _sampleType = AudioCodecType::Undefined;
    return AudioCodecType::Undefined;
  }
  if (!_link.Matches(stream)) return AudioCodecType::Undefined;
  _sampleType = type;
  _engineBits = EngineBits(traits);
  _engineFloat = traits.IsFloat;
  _setUpNeeded = true;
  return type;
}

uint64_t AudioStreamResamplerBySoXr::SetFramesPerBuffer(uint64_t frames, const MediaStreamDescPtr& stream) {
  if (frames > 0 && _link.Matches(stream)) _framesPerBuffer = frames;
  return _framesPerBuffer;
}

void AudioStreamResamplerBySoXr::Clear() {
  _link = {};
  _inputRate = 0;
  _outputRate = 0;
  _channels = 0;
  _sampleType = AudioCodecType::PCM32Float;
  _framesPerBuffer = 1024;
  _outputFormat.reset();
  _engineFormat.reset();
  _nextTimestamp = 0;
  _engine = dsp::AudioResamplerSoX::Create();
  const AudioSampleTraits& traits = GetAudioSampleTraits(_sampleType);
  _engineBits = EngineBits(traits);
  _engineFloat = traits.IsFloat;
  _setUpNeeded = true;
  _end = MediaBuffer();
}

// Rates, channels, sample type, buffer length and source stay; only the position in the stream, a
// waiting end mark and the engine's contents are given up.
void AudioStreamResamplerBySoXr::Reset() {
  _nextTimestamp = 0;
  _setUpNeeded = true;
  _end = MediaBuffer();
}

bool AudioStreamResamplerBySoXr::Configure(uint32_t channels, uint32_t inputRate, uint32_t outputRate) {
  if (channels == 0 || inputRate == 0 || outputRate == 0) return false;
  _channels = channels;
  _inputRate = inputRate;
  _outputRate = outputRate;
  _setUpNeeded = true;
  return true;
}

void AudioStreamResamplerBySoXr::Connect(MediaSourcePtr source) {
  // Connecting the same source again must not restart the engine in the middle of a stream.
  if (source == _link.Source) return;
  _link.Source = std::move(source);
  if (_link.Source) _setUpNeeded = true;
}

bool AudioStreamResamplerBySoXr::SetUp() {
  _engine->Clear();
  if (_channels == 0 || _engineBits == 0) return false;
  // Both sides use the same width and kind, so the engine changes only the rate; conversion to the
  // sample type happens in TakeOutput.
  if (!_engine->SetInputFormat(_inputRate, _channels, _engineBits, _engineFloat, false) ||
      !_engine->SetOutputFormat(_outputRate, _channels, _engineBits, _engineFloat, false) ||
      !_engine->Init(0, false, 2.0)) {
    return false;
  }
  _setUpNeeded = false;
  _holdsInput = false;
  // For 24-bit integer output the engine works on 32-bit integers: input is converted to
  // _engineFormat, and output is written back as 24-bit samples in _outputFormat.
  _outputFormat = std::make_shared<AudioFormat>(_sampleType, _outputRate, _channels);
  const AudioSampleTraits engineTraits{_engineBits, _engineBits / 8, _engineFloat, false, false};
  _engineFormat = std::make_shared<AudioFormat>(FindPcmCodecType(engineTraits), _inputRate, _channels);
  return true;
}

AudioBufferPtr AudioStreamResamplerBySoXr::TakeOutput(bool drained) {
  const uint64_t queued = _engine->GetOutputFrames();
  const uint64_t whole = queued >= _framesPerBuffer ? _framesPerBuffer : 0;
  // With a length of 1024 and 1500 frames queued, 1024 go out and 476 wait for more input; once
  // drained, those 476 go out as the last buffer.
  const uint64_t count = drained ? std::min(queued, _framesPerBuffer) : whole;
  if (count == 0) return {};
  AudioBufferPtr output(_outputFormat, count);
  const void* frames = output ? _engine->PeekOutput(count) : nullptr;
  if (frames == nullptr) return {};
  const uint64_t written = output->WriteAt(frames, _engineBits, _engineFloat, 0, count);
  // Only the frames really written leave the engine, and the time stamp advances by the same
  // count, so both stay in step.
  _engine->ConsumeOutput(written);
  output->SetTimestamp(_nextTimestamp);
  _nextTimestamp += static_cast<int64_t>(written);
  return output;
}

void AudioStreamResamplerBySoXr::HandOnDrained(MediaBuffer& buffer) {
  if (AudioBufferPtr output = TakeOutput(true)) {
    buffer = MediaBuffer(std::move(output), _link.Stream);
    return;
  }
  // Emptying _end finishes the drain: the next GetMediaData call goes back to pulling from the
  // source.
  buffer = std::exchange(_end, MediaBuffer());
  // A drained engine takes no more input until it is set up again.
  _setUpNeeded = true;
}

void AudioStreamResamplerBySoXr::GetMediaData(MediaBuffer& buffer) {
  buffer = MediaBuffer();
  if (!_link.Source || !_engine) return;
  // While an end mark waits, the source is not pulled, so nothing can overtake the drained frames.
  if (_end.EndOfData) {
    HandOnDrained(buffer);
    return;
  }
  // SetUp lowers the flag, so its value is kept here to tell that the next buffer pushed supplies
  // the starting time.
  const bool setUpOnEntry = _setUpNeeded;
  if (_setUpNeeded && !SetUp()) return;
  // After a refused sample type there is no output format to make buffers of.
  if (!_outputFormat->IsPcm()) return;
  bool firstPush = setUpOnEntry;
  // One input buffer may not fill an output buffer: from 48000 to 44100 Hz, 1024 frames become
  // about 941, so a second pull is needed to reach 1024.
  for (;;) {
    if (AudioBufferPtr output = TakeOutput(false)) {
      buffer = MediaBuffer(std::move(output), _link.Stream);
      return;
    }
    MediaBuffer input = _link.Pull();
    // With no input held there is nothing to drain, and an end mark without audio is handed on by
    // the next test instead.
    if (_link.IsOwnEnd(input) && _holdsInput) {
      _holdsInput = false;
      _end = std::move(input);
      // After a failed drain the tail is lost, less than a buffer, and the end mark goes on.
      if (!_engine->Drain()) _engine->Clear();
      HandOnDrained(buffer);
      return;
    }
    if (!input.Audio || !_link.Matches(input.Stream)) {
      buffer = std::move(input);
      return;
    }
    // The engine was set up for a number of channels; a buffer of another count sets it up
    // afresh instead of being read as that many.
    if (input.Audio->GetNumChans() != _channels) {
      _channels = input.Audio->GetNumChans();
      if (!SetUp()) return;
      firstPush = true;
    }
    AudioBufferPtr samples = input.Audio;
    // The engine reads raw memory in the layout it was set up with, so samples of another type
    // must be converted before the push.
    if (samples->GetCodecType() != _engineFormat->GetCodecType()) {
      samples = ConvertAudioBuffer(*input.Audio, _engineFormat);
      if (!samples) return;
    }
    const uint64_t frames = samples->GetNumFrames();
    if (samples->GetData() == nullptr || frames == 0) return;
    if (!_engine->Push(samples->GetData(), frames)) return;
    _holdsInput = true;
    if (firstPush) {
      // Only the first buffer's time is rescaled: stamp 96000 at 48000 Hz becomes 88200 at 44100
      // Hz. Later stamps count output frames, so rounding does not add up.
      SampleCounter next(0, _outputRate);
      next.AssignRescaled(SampleCounter(input.Audio->GetTimestamp(), input.Audio->GetSampleFreq()));
      _nextTimestamp = next.Samples;
      firstPush = false;
    }
  }
}

}  // namespace media
