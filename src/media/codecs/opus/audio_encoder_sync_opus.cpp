/*
 * Turns PCM frames into Opus packets through one encoder handle that Init creates and configures
 * and Close drops. Encode first lets Prepare check the input, pick the sample type and reserve
 * room, then loops frame by frame and reads each packet to learn how far to advance. The handle
 * and _frameSamples belong together: a successful Init sets both, Close clears both, and Prepare
 * refuses to work without them. The conversion buffer lives separately: Prepare, Reset and Restart
 * replace or drop it, Close leaves it alone.
 */
#include "media/codecs/opus/audio_encoder_sync_opus.h"

#include <climits>

#include "media/audio_format.h"
#include "media/buffers/audio_buffer.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "media/codecs/opus/opus_codec_setup.h"
#include "media/codecs/opus/opus_library.h"
#include "media/memory/aligned_memory_buffer.h"

namespace media {
namespace {

// Undefined ends the list, since GetSupportedInputTypes returns a bare pointer without a count.
constexpr AudioCodecType kOpusInputTypes[] = {AudioCodecType::PCM32Float, AudioCodecType::PCM16Fixed,
                                              AudioCodecType::Undefined};

// Samples per channel that an encoded packet stands for; negative or 0 for a bad packet.
int64_t PacketSamples(const uint8_t* packet, int32_t bytes, uint32_t sampleRate) noexcept {
  // A negative encoder result passes through unchanged, so Encode can hand the code to its
  // callback. The test also keeps the packet readers below away from a buffer with nothing in it.
  if (bytes <= 0) return bytes;
  const int frames = opus::GetPacketFrameCount(packet, static_cast<uint64_t>(bytes));
  if (frames < 0) return frames;
  const int perFrame = opus::GetPacketSamplesPerFrame(packet, sampleRate);
  // One 20 ms frame at 48000 Hz gives 1 x 960 = 960.
  return int64_t{frames} * perFrame;
}

}  // namespace

AudioEncoderSyncOpus::AudioEncoderSyncOpus() = default;
// Defined here because the header only forward-declares OpusEncoderHandle, and unique_ptr needs
// the complete type to delete it.
AudioEncoderSyncOpus::~AudioEncoderSyncOpus() = default;

void AudioEncoderSyncOpus::Reset() {
  Close();
  _inputType = AudioCodecType::Undefined;
  _conversion = AudioBufferPtr();
}

// Keeps the handle and the frame length, so encoding can continue without another Init; after
// Reset a new Init is needed.
void AudioEncoderSyncOpus::Restart() {
  ResetState();
  _conversion = AudioBufferPtr();
}

void AudioEncoderSyncOpus::Close() {
  _handle.reset();
  _frameSamples = 0;
}

bool AudioEncoderSyncOpus::Init(const AudioFormat& format) {
  if (!format.IsValid() || format.GetCodecType() != AudioCodecType::OPUS) return false;
  // A format refused above leaves the current encoder working; from here on a failure leaves none.
  Close();
  const OpusAudioCodecParameters* parameters = PrepareOpusParameters(format);
  if (parameters == nullptr) return false;
  const uint32_t rate = format.GetSampleFreq();
  const uint32_t channels = format.GetNumChans();
  try {
    _handle = channels <= 2 ? std::make_unique<OpusEncoderHandle>(rate, channels, parameters->Application)
                            : std::make_unique<OpusEncoderHandle>(rate, channels, parameters->Streams,
                                                                  parameters->CoupledStreams,
                                                                  parameters->ChannelMapping, parameters->Application);
  } catch (const opus::ErrorException&) {
    return false;
  }
  // A half-configured encoder is not kept: Close makes Prepare and Encode refuse until an Init
  // succeeds.
  if (!ApplySettings(*parameters)) {
    Close();
    return false;
  }
  _frameSamples = GetOpusFrameSamples(*parameters, rate);
  return true;
}

// In this order; the loss, FEC and signal settings are hints whose refusal does not matter.
bool AudioEncoderSyncOpus::ApplySettings(const OpusAudioCodecParameters& parameters) {
  using opus::EncoderSetting;
  // Not a library setting: Prepare sizes the output by this value and Encode passes it as the byte
  // limit of each frame.
  _handle->MaxFrameBytes = parameters.MaxEncodedLength;
  (void)_handle->Set(EncoderSetting::InbandFec, parameters.PacketsLossPercents > 0 ? 1 : 0);
  (void)_handle->Set(EncoderSetting::PacketLossPercent, parameters.PacketsLossPercents);
  // DTX is sent only once the signal hint has been accepted.
  if (_handle->Set(EncoderSetting::Signal, parameters.DTX ? opus::kSignalVoice : opus::kAuto) == opus::kOk) {
    (void)_handle->Set(EncoderSetting::Dtx, parameters.DTX ? 1 : 0);
  }
  if (_handle->Set(EncoderSetting::Complexity, parameters.Complexity) != opus::kOk) return false;
  if (_handle->Set(EncoderSetting::Bitrate, parameters.Bitrate) != opus::kOk) return false;
  if (_handle->Set(EncoderSetting::Vbr, parameters.VBR ? 1 : 0) != opus::kOk) return false;
  // The constraint is sent only with VBR on; with VBR off there is nothing left that could fail.
  return !parameters.VBR ||
         _handle->Set(EncoderSetting::VbrConstraint, parameters.VbrConstraint ? 1 : 0) == opus::kOk;
}

void AudioEncoderSyncOpus::ResetState() {
  if (_handle) (void)_handle->ResetState();
}

const AudioCodecType* AudioEncoderSyncOpus::GetSupportedInputTypes() const { return kOpusInputTypes; }

bool AudioEncoderSyncOpus::Prepare(std::shared_ptr<AlignedMemoryBuffer> output, AudioBuffer& input, uint64_t pos) {
  if (!output || !_handle || _frameSamples == 0) return false;
  const uint64_t frames = input.GetNumFrames();
  if (pos > frames || !input.IsPcm() || input.GetNumChans() != _handle->Channels) return false;
  const uint64_t remaining = frames - pos;
  // Partial frames are refused, not padded: at 480 samples per frame, 1440 remaining frames pass
  // as three packets and 1500 do not.
  if (remaining < _frameSamples || remaining % _frameSamples != 0) return false;

  const AudioCodecType type = input.GetCodecType();
  if (type == AudioCodecType::PCM32Float || type == AudioCodecType::PCM16Fixed) {
    _inputType = type;
    _conversion = AudioBufferPtr();
  } else {
    _inputType = AudioCodecType::PCM32Float;
    // The float buffer covers only the frames from `pos` on, and is reused while that count stays
    // the same.
    if (!_conversion || _conversion->GetNumFrames() != remaining) {
      AudioFormat floatFormat(*input.GetFormat());
      floatFormat.SetCodecType(AudioCodecType::PCM32Float);
      _conversion = AudioBufferPtr(floatFormat, remaining);
      if (!_conversion) return false;
    }
  }
  // Worst case for all frames together: 1440 / 480 x 1472 = 4416 bytes.
  const uint64_t needed = remaining / _frameSamples * _handle->MaxFrameBytes;
  return output->GetCapacity() >= needed || output->Reserve(needed, false);
}

uint64_t AudioEncoderSyncOpus::Encode(std::shared_ptr<AlignedMemoryBuffer> output, AudioBuffer& input, uint64_t pos) {
  if (!Prepare(output, input, pos)) return 0;
  const uint64_t remaining = input.GetNumFrames() - pos;
  (void)output->Resize(0);
  uint64_t total = 0;
  while (total < remaining && remaining - total >= _frameSamples) {
    const uint8_t* source = nullptr;
    if (_conversion) {
      // The buffer's index 0 corresponds to `pos` in the input, hence `total` on one side and `pos
      // + total` on the other. A short copy leaves `source` null.
      if (_conversion->CopyFrames(input, total, pos + total, _frameSamples) == _frameSamples) {
        source = _conversion->GetFramePointer(total);
      }
    } else {
      source = input.GetFramePointer(pos + total);
    }
    uint8_t* destination = OnEncodedFrame ? output->GetData() : output->GetData() + output->GetSize();
    // Stays negative when there is no source, so a failed conversion takes the same path as an
    // encoder error.
    int32_t bytes = -1;
    if (source != nullptr) {
      bytes = _inputType == AudioCodecType::PCM16Fixed
                  ? _handle->Encode(reinterpret_cast<const int16_t*>(source), _frameSamples, destination,
                                    _handle->MaxFrameBytes)
                  : _handle->Encode(reinterpret_cast<const float*>(source), _frameSamples, destination,
                                    _handle->MaxFrameBytes);
    }
    const int64_t samples = PacketSamples(destination, bytes, _handle->SampleRate);
    if (samples <= 0) {
      // The third argument carries the code that PacketSamples returned. Frames handed to the
      // callback earlier stay delivered, although Encode returns 0.
      if (OnEncodedFrame) OnEncodedFrame(destination, 0, samples);
      (void)output->Resize(0);
      return 0;
    }
    if (OnEncodedFrame) {
      (void)output->Resize(static_cast<size_t>(bytes));
      OnEncodedFrame(output->GetData(), static_cast<uint64_t>(bytes), samples);
    } else {
      (void)output->Resize(output->GetSize() + static_cast<size_t>(bytes));
    }
    // Advances by what the packet says it holds, not by _frameSamples.
    total += static_cast<uint64_t>(samples);
  }
  return total;
}

std::optional<uint64_t> AudioEncoderSyncOpus::GetLookahead() const {
  // No encoder counts as no delay; nullopt is kept for a query that failed.
  if (!_handle) return 0;
  int32_t lookahead = 0;
  if (_handle->Get(opus::EncoderQuery::Lookahead, lookahead) != opus::kOk || lookahead < 0) return std::nullopt;
  return static_cast<uint64_t>(lookahead);
}

int AudioEncoderSyncOpus::SetBitrate(uint32_t bitsPerSecond) {
  // A larger value would turn negative in the cast and could hit a special code: 4294966296 would
  // become -1000, which is Auto.
  if (!_handle || bitsPerSecond > INT32_MAX) return -1;
  return _handle->Set(opus::EncoderSetting::Bitrate, static_cast<int32_t>(bitsPerSecond));
}

int AudioEncoderSyncOpus::GetBitrate() const {
  int32_t bitrate = 0;
  if (!_handle || _handle->Get(opus::EncoderQuery::Bitrate, bitrate) != opus::kOk) return -1;
  return bitrate;
}

uint64_t AudioEncoderSyncOpus::GetMaxFrameBytes() const {
  const int bitrate = GetBitrate();
  if (bitrate <= 0) return 0;
  // At 64000 bit/s, 480 samples and 48000 Hz: 480 x 8000 / 48000 = 80 bytes. GetBitrate gives -1
  // without a handle, so the handle exists here.
  return _frameSamples * (static_cast<uint64_t>(bitrate) / 8) / _handle->SampleRate;
}

}  // namespace media
