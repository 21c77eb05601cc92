/*
 * Decodes G.726 packets into PCM output at a given position. Init builds the coder and a 16-bit
 * buffer together; until it succeeds, Decode and the sample counts return 0. Decode sizes the
 * packet with GetPacketSamples, then lets the coder write straight into the output or goes through
 * the buffer. Packets share one coder state, so they must arrive in stream order.
 */
#include "media/codecs/g726/audio_decoder_sync_g726.h"

#include "media/audio_format.h"
#include "media/buffers/audio_buffer.h"
#include "media/codecs/codec_limits.h"
#include "media/codecs/g726/g726_audio_codec_parameters.h"
#include "media/codecs/g726/g726_codec_setup.h"
#include "media/memory/aligned_memory_buffer.h"

namespace media {
namespace {

// Undefined ends the list, which is handed out as a bare pointer without a length.
constexpr AudioCodecType kG726OutputTypes[] = {AudioCodecType::PCM32Float, AudioCodecType::PCM16Fixed,
                                               AudioCodecType::PCM24Fixed, AudioCodecType::PCM32Fixed,
                                               AudioCodecType::Undefined};

// A packet holds at most one second: 8000 samples.
constexpr uint64_t kMaxPacketSamples = 8000 * kMaxCodecFrameMs / 1000;

}  // namespace

AudioDecoderSyncG726::AudioDecoderSyncG726() = default;
AudioDecoderSyncG726::~AudioDecoderSyncG726() = default;

bool AudioDecoderSyncG726::Init(const AudioFormat& format) {
  const G726AudioCodecParametersData* parameters = CheckG726Format(format);
  if (parameters == nullptr) return false;
  // A refused format leaves the current decoder in place; from here on a failed set-up leaves
  // none.
  _impl.reset();
  _conversion = AudioBufferPtr();
  auto impl = std::make_unique<DecoderImpl>();
  AudioBufferPtr conversion;
  if (!SetUpG726Coder(*parameters, *impl, conversion)) return false;
  // Both are stored together, so Decode tests only _impl before it uses _conversion.
  _impl = std::move(impl);
  _conversion = std::move(conversion);
  return true;
}

const AudioCodecType* AudioDecoderSyncG726::GetSupportedOutputTypes() const { return kG726OutputTypes; }

uint64_t AudioDecoderSyncG726::GetPacketSamples(const uint8_t*, uint64_t size) const {
  if (!_impl) return 0;
  const uint64_t samples = _impl->SamplesForBytes(size);
  return samples <= kMaxPacketSamples ? samples : 0;
}

uint64_t AudioDecoderSyncG726::GetFrameSamples() const { return _impl ? _impl->GetFrameSamples() : 0; }

uint64_t AudioDecoderSyncG726::Decode(std::shared_ptr<AlignedMemoryBuffer> packet, AudioBuffer& output, uint64_t pos) {
  if (!_impl || !packet || !output.IsValid() || !output.IsPcm()) return 0;
  const uint64_t size = packet->GetSize();
  const uint64_t count = GetPacketSamples(packet->GetData(), size);
  if (count == 0) return 0;

  // Mono 16-bit output that already holds the frames is written in place; anything else goes
  // through the 16-bit buffer and a converting copy, which also grows the output.
  if (output.GetCodecType() == AudioCodecType::PCM16Fixed && output.GetNumChans() == 1 &&
      output.GetNumFrames() >= pos && output.GetNumFrames() - pos >= count) {
    auto* samples = reinterpret_cast<int16_t*>(output.GetFramePointer(pos));
    return _impl->Decode(samples, packet->GetData(), size) == count ? count : 0;
  }
  // The buffer is fitted to this packet exactly, and stays as it is while packets keep the same
  // length.
  if (_conversion->GetNumFrames() != count && !_conversion->ResizeFrames(count)) return 0;
  auto* samples = reinterpret_cast<int16_t*>(_conversion->GetFramePointer(0));
  if (samples == nullptr || _impl->Decode(samples, packet->GetData(), size) != count) return 0;
  return output.CopyFrames(*_conversion, pos, 0, count) == count ? count : 0;
}

}  // namespace media
