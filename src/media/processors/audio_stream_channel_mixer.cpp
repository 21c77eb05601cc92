/*
 * Changes the channel count of the PCM buffers it pulls from its source, keeping their frame count
 * and time stamp. The setters store types, counts and rate, and ConfigureFormats turns them into
 * the shared formats the mixing needs, as soon as all are known. GetMediaData first brings the
 * stored layout in line with the pulled buffer and only then calls MixBuffer, which relies on
 * _inputChannels matching its source. A mixing step that handles fewer frames than asked makes the
 * whole mix fail.
 */
#include "media/processors/audio_stream_channel_mixer.h"

#include "media/audio_sample_traits.h"
#include "media/processors/audio_buffer_conversion.h"

namespace media {
namespace {

// Channel masks are 32-bit words with one bit for each channel.
constexpr uint32_t kMaskChannels = 32;
// The weight of the centre and surround channels in each side of the stereo mix.
constexpr double kSurroundWeight = 0.707;

// The lowest `count` bits (count at most 32).
uint32_t LowBits(uint32_t count) { return count >= 32 ? ~uint32_t{0} : (uint32_t{1} << count) - 1; }

// Whether mixing `in` channels to `out` goes through channel masks: all but averaging to mono and
// converting channel for channel.
bool NeedsMask(uint32_t in, uint32_t out) { return out != 1 && in != out; }

}  // namespace

AudioCodecType AudioStreamChannelMixerBase::SetAudioOutputType(AudioCodecType type,
                                                               const MediaStreamDescPtr& stream) {
  // Undefined only asks, and the answer is the type mixed in, which can differ from the output
  // type.
  if (type == AudioCodecType::Undefined) return _link.IsOwn(stream) ? _workingType : AudioCodecType::Undefined;
  if (!IsPcmAudioCodecType(type)) return AudioCodecType::Undefined;
  const AudioSampleTraits& traits = GetAudioSampleTraits(type);
  if (traits.IsPlanar || traits.IsMsbFirst) {
    _workingType = AudioCodecType::Undefined;
    _outputType = AudioCodecType::Undefined;
    return AudioCodecType::Undefined;
  }
  if (!_link.Matches(stream)) return AudioCodecType::Undefined;
  _outputType = type;
  _workingType = type;
  if (type != AudioCodecType::PCM32Float && type != AudioCodecType::PCM64Float) {
    // A 32-bit float holds integers of up to 24 bits exactly, so 16-bit output is mixed in
    // PCM32Float and 32-bit integer output in PCM64Float.
    _workingType = traits.BitsPerSample <= 24 ? AudioCodecType::PCM32Float : AudioCodecType::PCM64Float;
  }
  ConfigureFormats();
  return _outputType;
}

uint64_t AudioStreamChannelMixerBase::SetFramesPerBuffer(uint64_t frames, const MediaStreamDescPtr& stream) {
  if (!_link.Matches(stream)) return 0;
  // Mixing keeps the number of frames, so the wanted buffer length is passed on to the source as
  // it is.
  return _link.Source ? _link.Source->SetFramesPerBuffer(frames, stream) : 0;
}

void AudioStreamChannelMixerBase::Clear() {
  _link = {};
  _inputChannels = 0;
  _outputChannels = 0;
  _rate = 0;
  _workingType = AudioCodecType::PCM32Float;
  _outputType = AudioCodecType::PCM32Float;
  _workingFormat.reset();
  _monoFormat.reset();
  _threeChannelFormat.reset();
  _outputFormat.reset();
  _configurationNeeded = true;
}

bool AudioStreamChannelMixerBase::Configure(uint32_t inputChannels, uint32_t outputChannels, uint32_t rate) {
  // A 0 leaves the earlier value in place. Configure(0, 2, 0) on a cleared mixer sets stereo
  // output and succeeds; the first buffer then supplies the input count and the rate.
  if (inputChannels != 0) _inputChannels = inputChannels;
  if (outputChannels != 0) _outputChannels = outputChannels;
  if (rate != 0) _rate = rate;
  ConfigureFormats();
  return _outputChannels != 0;
}

void AudioStreamChannelMixerBase::ConfigureFormats() {
  // Raised before the checks, so that each early return leaves the mixer marked as unconfigured
  // even if older formats still exist.
  _configurationNeeded = true;
  if (_inputChannels == 0 || _outputChannels == 0 || _rate == 0) return;
  // The limit holds only where masks are used: 40 channels to 1 or to 40 is accepted, 40 to 2 is
  // not.
  if (NeedsMask(_inputChannels, _outputChannels) &&
      (_inputChannels > kMaskChannels || _outputChannels > kMaskChannels)) {
    return;
  }
  _workingFormat = std::make_shared<AudioFormat>(_workingType, _rate, _outputChannels);
  _monoFormat = std::make_shared<AudioFormat>(_workingType, _rate, 1);
  _threeChannelFormat = std::make_shared<AudioFormat>(_workingType, _rate, 3);
  // Sharing one format object when the types agree matters: SixToStereo compares the two pointers
  // to see whether a final conversion is needed.
  _outputFormat = _workingType == _outputType ? _workingFormat
                                              : std::make_shared<AudioFormat>(_outputType, _rate, _outputChannels);
  _configurationNeeded = false;
}

void AudioStreamChannelMixerBase::GetMediaData(MediaBuffer& buffer) {
  buffer = _link.Pull();
  // A buffer without audio or of another stream passes on unchanged.
  if (!buffer.Audio || !_link.Matches(buffer.Stream)) return;
  // The first buffer supplies a rate and channel count left open; a buffer of another count or
  // rate than the one configured configures the mixer for it rather than being read with the old
  // layout or labelled with the old rate.
  if (buffer.Audio->GetNumChans() != _inputChannels || buffer.Audio->GetSampleFreq() != _rate) {
    _inputChannels = buffer.Audio->GetNumChans();
    _rate = buffer.Audio->GetSampleFreq();
    _configurationNeeded = true;
  }
  if (_configurationNeeded) ConfigureFormats();
  // Still unconfigured, for instance with no output count set: the pulled buffer is dropped and an
  // empty one returned.
  if (_configurationNeeded) {
    buffer = MediaBuffer();
    return;
  }
  const int64_t timestamp = buffer.Audio->GetTimestamp();
  AudioBufferPtr mixed = MixBuffer(*buffer.Audio);
  // The mixed buffer is a new one and has to be given the input's stamp. After a failed mix the
  // caller gets a buffer with the stream but no audio.
  if (mixed) mixed->SetTimestamp(timestamp);
  buffer = MediaBuffer(std::move(mixed), _link.Stream);
}

AudioBufferPtr AudioStreamChannelMixer::MixBuffer(const AudioBuffer& source) {
  const uint32_t in = _inputChannels;
  const uint32_t out = _outputChannels;
  // The mixing operations read interleaved samples: a planar input is brought into the working
  // type first.
  AudioBufferPtr interleaved;
  const AudioBuffer* input = &source;
  // A single planar channel is laid out just like an interleaved one and needs no conversion.
  if (GetAudioSampleTraits(source.GetCodecType()).IsPlanar && in > 1) {
    interleaved = ConvertAudioBuffer(source, std::make_shared<AudioFormat>(_workingType, _rate, in));
    if (!interleaved) return {};
    input = interleaved.get();
  }
  const uint64_t frames = input->GetNumFrames();
  AudioBufferPtr output(_outputFormat, frames);
  if (!output) return {};
  if (frames == 0) return output;
  bool mixed = false;
  // Tested before the equal counts, so mono to mono takes this way too. The average is made in the
  // working type and converted afterwards if the output type differs.
  if (out == 1) {
    if (_workingType == _outputType) {
      mixed = output->DownmixFrom(*input, 0, 0, 0) == frames;
    } else {
      AudioBufferPtr mono(_monoFormat, frames);
      mixed = mono && mono->DownmixFrom(*input, 0, 0, 0) == frames && output->ConvertFrom(*mono) == frames;
    }
  } else if (in == 1) {
    mixed = true;
    for (uint32_t channel = 0; channel < out; ++channel) {
      // Each pass writes the one input channel to one output channel; for three outputs the masks
      // are 1, 2 and 4.
      mixed = mixed && output->WriteChannelsByMaskFrom(*input, uint32_t{1} << channel) == frames;
    }
  } else if (in == out) {
    AudioBufferPtr converted = ConvertAudioBuffer(*input, _outputFormat);
    if (converted) output = converted;
    mixed = converted != nullptr;
  } else if (in < out) {
    mixed = output->WriteChannelsByMaskFrom(*input, LowBits(in)) == frames;
    // The write above touches only the channels in its mask, so the added ones must be cleared.
    // From 2 to 6 channels the mask is 0b111111 without 0b11, that is 0b111100.
    output->SilenceChannels(LowBits(out) & ~LowBits(in));
  } else if (out == 2 && in == 6) {
    return SixToStereo(*input, std::move(output));
  } else {
    // Other reductions keep the first channels without mixing: 8 to 2 uses mask 0b11 and drops the
    // remaining six.
    mixed = output->SelectChannelsFrom(*input, LowBits(out)) == frames;
  }
  return mixed ? output : AudioBufferPtr();
}

// Takes channels 0 and 1 as the front pair and averages channels 2, 3 and 4 to mono, which is then
// added to each side at kSurroundWeight. Channel 5 is in neither mask and drops out. An average of
// 0.3 adds about 0.212 to both sides.
AudioBufferPtr AudioStreamChannelMixer::SixToStereo(const AudioBuffer& input, AudioBufferPtr output) {
  const uint64_t frames = input.GetNumFrames();
  AudioBufferPtr front(_workingFormat, frames);
  AudioBufferPtr surround(_threeChannelFormat, frames);
  AudioBufferPtr mono(_monoFormat, frames);
  if (!front || !surround || !mono) return {};
  const bool mixed = front->SelectChannelsFrom(input, 0b11) == frames &&
                     surround->SelectChannelsFrom(input, 0b11100) == frames &&
                     mono->DownmixFrom(*surround, 0, 0, 0) == frames &&
                     front->MixFrom(*mono, 0b01, 0, 0, 0, 1.0, kSurroundWeight) == frames &&
                     front->MixFrom(*mono, 0b10, 0, 0, 0, 1.0, kSurroundWeight) == frames;
  if (!mixed) return {};
  if (_outputFormat == _workingFormat) return front;
  return output->ConvertFrom(*front) == frames ? output : AudioBufferPtr();
}

}  // namespace media
