/*
 * Encodes everything from a position to the end of the input as one packet. Encode calls Prepare
 * itself, which checks the input and makes room, then feeds the coder 16-bit samples from the
 * input or from the conversion buffer and reports the packet through OnEncodedFrame. Init must
 * have succeeded first, and after a refused bit rate a new Init is needed.
 */
#include "media/codecs/g726/audio_encoder_sync_g726.h"

#include "media/audio_format.h"
#include "media/buffers/audio_buffer.h"
#include "media/codecs/g726/g726_audio_codec_parameters.h"
#include "media/codecs/g726/g726_codec_setup.h"
#include "media/memory/aligned_memory_buffer.h"

namespace media {
namespace {

constexpr AudioCodecType kG726InputTypes[] = {AudioCodecType::PCM32Float, AudioCodecType::PCM16Fixed,
                                              AudioCodecType::PCM24Fixed, AudioCodecType::PCM32Fixed,
                                              AudioCodecType::Undefined};

}  // namespace

AudioEncoderSyncG726::AudioEncoderSyncG726() = default;
AudioEncoderSyncG726::~AudioEncoderSyncG726() = default;

void AudioEncoderSyncG726::Close() {
  _impl.reset();
  _conversion = AudioBufferPtr();
}

bool AudioEncoderSyncG726::Init(const AudioFormat& format) {
  const G726AudioCodecParametersData* parameters = CheckG726Format(format);
  if (parameters == nullptr) return false;
  // Only now is the old coder dropped, so a refused format leaves it in use.
  Close();
  auto impl = std::make_unique<EncoderImpl>();
  AudioBufferPtr conversion;
  if (!SetUpG726Coder(*parameters, *impl, conversion)) return false;
  _impl = std::move(impl);
  _conversion = std::move(conversion);
  return true;
}

const AudioCodecType* AudioEncoderSyncG726::GetSupportedInputTypes() const { return kG726InputTypes; }

bool AudioEncoderSyncG726::Prepare(std::shared_ptr<AlignedMemoryBuffer> output, AudioBuffer& input, uint64_t pos) {
  // _impl outlives a refused SetBitrate while its coder state does not, hence both tests.
  if (!_impl || !_impl->HasState() || !output || !input.IsPcm() || input.GetNumChans() != 1) return false;
  const uint64_t frames = input.GetNumFrames();
  if (pos > frames || frames - pos < _impl->GetFrameSamples()) return false;
  // Zero means code words that do not end on a byte: at 40 kbit/s, packed, 160 samples give 800
  // bits and pass, while 164 give 820 and are refused.
  const uint64_t bytes = _impl->BytesForSamples(frames - pos);
  if (bytes == 0) return false;
  return output->GetCapacity() >= bytes || output->Reserve(bytes, false);
}

uint64_t AudioEncoderSyncG726::Encode(std::shared_ptr<AlignedMemoryBuffer> output, AudioBuffer& input, uint64_t pos) {
  if (!Prepare(output, input, pos)) return 0;
  const uint64_t remaining = input.GetNumFrames() - pos;
  const uint8_t* samples = nullptr;
  if (input.GetCodecType() == AudioCodecType::PCM16Fixed) {
    samples = input.GetFramePointer(pos);
  } else if (_conversion->CopyFrames(input, 0, pos, remaining) == remaining) {
    samples = _conversion->GetFramePointer(0);
  }
  if (samples == nullptr) return 0;
  // The coder writes into the room Prepare reserved; the packet's size is set afterwards, when the
  // byte count is known.
  const size_t bytes = _impl->Encode(output->GetData(), reinterpret_cast<const int16_t*>(samples), remaining);
  if (bytes == 0) return 0;
  (void)output->Resize(bytes);
  if (OnEncodedFrame) OnEncodedFrame(output->GetData(), bytes, static_cast<int64_t>(remaining));
  return remaining;
}

std::optional<uint64_t> AudioEncoderSyncG726::GetFrameSamples() const {
  if (!_impl) return std::nullopt;
  return _impl->GetFrameSamples();
}

int AudioEncoderSyncG726::SetBitrate(uint32_t bitsPerSecond) { return _impl ? _impl->SetBitrate(bitsPerSecond) : -1; }

int AudioEncoderSyncG726::GetBitrate() const { return _impl ? _impl->GetBitrate() : -1; }

uint64_t AudioEncoderSyncG726::GetMaxFrameBytes() const { return _impl ? _impl->FrameBytes() : 0; }

}  // namespace media
