/*
 * Cuts PCM input into compressed-PCM frames and passes them one by one to the OnEncodedFrame
 * callback. Init builds the frame encoder that does the gating and packing; without it Prepare
 * refuses and Encode returns 0. Encode runs Prepare itself, which picks the source: float input is
 * used in place, other types go through the `_conversion` buffer. Gate state lives in the frame
 * encoder and lasts from one call to the next until ResetState or Restart clears it.
 */
#include "media/codecs/compressed_pcm/audio_encoder_sync_compressed_pcm.h"

#include <algorithm>

#include "media/audio_format.h"
#include "media/audio_sample_traits.h"
#include "media/buffers/audio_buffer.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/compressed_pcm/compressed_pcm_codec_setup.h"
#include "media/codecs/compressed_pcm/compressed_pcm_frame_encoder.h"
#include "media/memory/aligned_memory_buffer.h"

namespace media {
namespace {

constexpr AudioCodecType kCompressedPcmInputTypes[] = {AudioCodecType::PCM32Float, AudioCodecType::Undefined};

}  // namespace

AudioEncoderSyncCompressedPcm::AudioEncoderSyncCompressedPcm() = default;
AudioEncoderSyncCompressedPcm::~AudioEncoderSyncCompressedPcm() = default;

void AudioEncoderSyncCompressedPcm::Reset() {
  Close();
  _inputType = AudioCodecType::Undefined;
}

void AudioEncoderSyncCompressedPcm::Restart() {
  ResetState();
  _conversion = AudioBufferPtr();
}

void AudioEncoderSyncCompressedPcm::Close() {
  _frameEncoder.reset();
  _conversion = AudioBufferPtr();
  _frameSamples = 0;
  _inputType = AudioCodecType::Undefined;
}

bool AudioEncoderSyncCompressedPcm::Init(const AudioFormat& format) {
  const CompressedPcmAudioCodecParameters* parameters = CheckCompressedPcmFormat(format);
  if (parameters == nullptr) return false;
  Close();
  // Set up in a local and stored only on success, so a refused Setup leaves the encoder in the
  // state Close gave it.
  auto frameEncoder = std::make_unique<CompressedPcmFrameEncoder>();
  const uint64_t frameSamples = GetCompressedPcmFrameSamples(*parameters, format.GetSampleFreq());
  if (!frameEncoder->Setup(format.GetNumChans(), format.GetSampleFreq(), parameters->PcmCodecType, frameSamples,
                           parameters->MaxEncodedLength, parameters->ThresholdDb, parameters->DelayMs)) {
    return false;
  }
  _channels = format.GetNumChans();
  _frameSamples = frameSamples;
  _outputType = parameters->PcmCodecType;
  _maxEncodedLength = parameters->MaxEncodedLength;
  _frameEncoder = std::move(frameEncoder);
  return true;
}

void AudioEncoderSyncCompressedPcm::ResetState() {
  if (_frameEncoder) _frameEncoder->ResetGates();
}

const AudioCodecType* AudioEncoderSyncCompressedPcm::GetSupportedInputTypes() const { return kCompressedPcmInputTypes; }

bool AudioEncoderSyncCompressedPcm::Prepare(std::shared_ptr<AlignedMemoryBuffer> output, AudioBuffer& input,
                                            uint64_t pos) {
  const uint64_t frames = input.GetNumFrames();
  // `pos > frames` must be tested before the subtraction, which is unsigned and would wrap to a
  // huge count.
  if (!output || !_frameEncoder || _frameSamples == 0 || pos > frames || frames - pos < _frameSamples) return false;
  const uint64_t remaining = frames - pos;
  _inputType = AudioCodecType::PCM32Float;
  if (input.GetCodecType() == AudioCodecType::PCM32Float) {
    _conversion = AudioBufferPtr();
  } else {
    // The buffer is kept between calls while the remaining length and channel count stay the same,
    // so equal-sized inputs need no new allocation.
    if (!_conversion || _conversion->GetNumFrames() != remaining ||
        _conversion->GetNumChans() != input.GetNumChans()) {
      AudioFormat floatFormat(*input.GetFormat());
      floatFormat.SetCodecType(AudioCodecType::PCM32Float);
      _conversion = AudioBufferPtr(floatFormat, remaining);
      if (!_conversion) return false;
    }
    if (_conversion->CopyFrames(input, 0, pos, remaining) != remaining) return false;
  }
  // Counts whole frames only: 100 remaining samples at 48 per frame and a limit of 1432 ask for 2
  // x 1432 = 2864 bytes. At least one whole frame remains here, so there is room for one frame of
  // the largest size, and Encode writes them all at the same place.
  const uint64_t needed = remaining / _frameSamples * _maxEncodedLength;
  return output->GetCapacity() >= needed || output->Reserve(needed, false);
}

uint64_t AudioEncoderSyncCompressedPcm::Encode(std::shared_ptr<AlignedMemoryBuffer> output, AudioBuffer& input,
                                               uint64_t pos) {
  if (!Prepare(output, input, pos)) return 0;
  (void)output->Resize(0);
  AudioBuffer& source = _conversion ? *_conversion : input;
  const uint64_t end = source.GetNumFrames();
  // The conversion buffer was filled from `pos` onwards, so its frame 0 is the input's frame
  // `pos`.
  uint64_t position = _conversion ? 0 : pos;
  uint64_t total = 0;
  while (position < end) {
    const CompressedPcmFrameEncoder::Frame frame = _frameEncoder->EncodeFrame(source, position, output->GetData());
    // A frame of no samples would never move `position`, so it ends the loop; the total then
    // covers what was encoded before it.
    if (frame.samples == 0) break;
    total += frame.samples;
    (void)output->Resize(static_cast<size_t>(frame.bytes));
    // The next frame overwrites these bytes, so the callback must use or copy them before it
    // returns.
    if (OnEncodedFrame) OnEncodedFrame(output->GetData(), frame.bytes, static_cast<int64_t>(frame.samples));
    position += frame.samples;
  }
  return total;
}

uint64_t AudioEncoderSyncCompressedPcm::GetMaxFrameBytes() const {
  if (!_frameEncoder) return 0;
  // The 2 is the header. Two 16-bit channels of 48 samples give 2 x 2 x 48 + 2 = 194 bytes; eight
  // 32-bit channels give 1538, which a limit of 1432 caps.
  const uint64_t full = _channels * GetAudioSampleTraits(_outputType).BytesPerSample * _frameSamples + 2;
  return std::min(full, _maxEncodedLength);
}

}  // namespace media
