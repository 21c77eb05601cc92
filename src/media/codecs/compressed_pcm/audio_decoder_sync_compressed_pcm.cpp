/*
 * Turns one compressed-PCM packet into interleaved PCM at a given position of an output buffer.
 * Init must have accepted a format first; until then the packet queries and Decode answer 0.
 * Decode parses the packet into a frame view whose kind picks the path: full frames go through the
 * buffer's own converting write, masked ones through WriteMasked and silent ones through a plain
 * fill, the last two after GrowTo has made room.
 */
#include "media/codecs/compressed_pcm/audio_decoder_sync_compressed_pcm.h"

#include <cstring>

#include "convert/sample_format.h"
#include "convert/sample_run.h"
#include "media/audio_sample_traits.h"
#include "media/buffers/audio_buffer.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/compressed_pcm/compressed_pcm_codec_setup.h"
#include "media/codecs/compressed_pcm/compressed_pcm_frame_view.h"
#include "media/memory/aligned_memory_buffer.h"

namespace media {
namespace {

constexpr AudioCodecType kCompressedPcmOutputTypes[] = {AudioCodecType::PCM32Float, AudioCodecType::PCM16Fixed,
                                                        AudioCodecType::Undefined};

convert::SampleFormat SampleFormatOf(AudioCodecType type) noexcept {
  const AudioSampleTraits& traits = GetAudioSampleTraits(type);
  // The optional is dereferenced without a test, so `type` must be a PCM type that has a sample
  // format.
  return *convert::ToSampleFormat(static_cast<int32_t>(traits.BitsPerSample), traits.IsFloat);
}

// Grows `output` to hold frames pos .. pos + count - 1, with silence in any frames before `pos`
// that it did not hold; their bytes, or empty when growing fails.
std::span<uint8_t> GrowTo(AudioBuffer& output, uint64_t pos, uint64_t count) noexcept {
  // The old length has to be read before GetFrameSpan grows the buffer. With 100 frames held, pos
  // 150 and count 48, frames 100 to 149 are silenced here and 150 to 197 are left for the caller
  // to fill.
  const uint64_t oldFrames = output.GetNumFrames();
  const std::span<uint8_t> span = output.GetFrameSpan(pos, count);
  if (!span.empty() && pos > oldFrames) output.SilenceFrames(oldFrames, pos - oldFrames);
  return span;
}

// Writes the masked frame's carried channels converted and silence into the others.
void WriteMasked(const CompressedPcmFrameView& frame, std::span<uint8_t> out, AudioCodecType outputType) noexcept {
  const convert::SampleFormat outFormat = SampleFormatOf(outputType);
  const convert::SampleRunFn convertRun = convert::GetSampleRunConverter(outFormat, SampleFormatOf(frame.SampleType));
  const uint64_t outBytes = convert::BytesPerSample(outFormat);
  const uint64_t inBytes = GetAudioSampleTraits(frame.SampleType).BytesPerSample;
  const uint8_t silence = convert::SilenceByte(outFormat);
  // The payload holds samples of the active channels only, so `in` moves on active runs while
  // `write` moves on all of them. With four channels of which 2 is inactive, 16-bit samples and
  // float output, a sample frame is handled as runs 0-1, 2 and 3: it reads 6 bytes and writes 16.
  const uint8_t* in = frame.Payload;
  uint8_t* write = out.data();
  for (uint64_t k = 0; k < frame.Samples; ++k) {
    for (uint32_t c = 0; c < frame.Channels;) {
      const bool active = frame.IsActive(c);
      // Neighbouring channels in the same state are joined into one run, which saves a converter
      // call per channel. The run is at least 1, so the loop over the channels ends.
      uint32_t run = 1;
      while (c + run < frame.Channels && frame.IsActive(c + run) == active) ++run;
      if (active) {
        convertRun(write, in, run);
        in += run * inBytes;
      } else {
        std::memset(write, silence, run * outBytes);
      }
      write += run * outBytes;
      c += run;
    }
  }
}

}  // namespace

bool AudioDecoderSyncCompressedPcm::Init(const AudioFormat& format) {
  const CompressedPcmAudioCodecParameters* parameters = CheckCompressedPcmFormat(format);
  if (parameters == nullptr) return false;
  _format = format;
  _sampleRate = format.GetSampleFreq();
  _frameSamples = GetCompressedPcmFrameSamples(*parameters, _sampleRate);
  _initialised = true;
  return true;
}

const AudioCodecType* AudioDecoderSyncCompressedPcm::GetSupportedOutputTypes() const { return kCompressedPcmOutputTypes; }

uint64_t AudioDecoderSyncCompressedPcm::GetPacketSamples(const uint8_t* data, uint64_t size) const {
  if (!_initialised) return 0;
  const std::optional<CompressedPcmFrameView> frame = ReadCompressedPcmFrame(data, size);
  return frame ? frame->Samples : 0;
}

uint32_t AudioDecoderSyncCompressedPcm::GetPacketChannels(const uint8_t* data, uint64_t size) const {
  // Looks at the header alone, so it can name a channel count for a packet whose payload
  // GetPacketSamples refuses. The size test must precede the reads of bytes 0 and 1.
  if (!_initialised || data == nullptr || size < CompressedPcmFrameHeader::kFullLength || (data[0] & 3) == 0) {
    return 0;
  }
  return data[1];
}

bool AudioDecoderSyncCompressedPcm::PrepareOutput(const std::shared_ptr<AlignedMemoryBuffer>& packet,
                                                  AudioBuffer& output, uint64_t) const {
  return packet && _initialised && output.IsValid() && output.IsPcm() && output.GetFormat()->IsPcmInterleaved();
}

uint64_t AudioDecoderSyncCompressedPcm::Decode(std::shared_ptr<AlignedMemoryBuffer> packet, AudioBuffer& output,
                                               uint64_t pos) {
  if (!PrepareOutput(packet, output, pos)) return 0;
  const std::optional<CompressedPcmFrameView> frame = ReadCompressedPcmFrame(packet->GetData(), packet->GetSize());
  if (!frame || frame->Samples == 0) return 0;
  const uint64_t count = frame->Samples;
  // A silent frame is exempt because it is written in the output's own layout; the other kinds are
  // laid out by the frame's channel count, which must therefore match the buffer.
  if (frame->Kind != CompressedPcmFrameKind::Silent && frame->Channels != output.GetNumChans()) return 0;

  if (frame->Kind == CompressedPcmFrameKind::Full) {
    const AudioSampleTraits& traits = GetAudioSampleTraits(frame->SampleType);
    if (output.WriteAt(frame->Payload, traits.BitsPerSample, traits.IsFloat, pos, count) != count) return 0;
  } else {
    const std::span<uint8_t> out = GrowTo(output, pos, count);
    if (out.empty()) return 0;
    if (frame->Kind == CompressedPcmFrameKind::Masked) {
      WriteMasked(*frame, out, output.GetCodecType());
    } else {
      std::memset(out.data(), convert::SilenceByte(SampleFormatOf(output.GetCodecType())), out.size());
    }
  }
  // Also cuts off what lay behind the frame: decoding 48 frames at pos 0 into a buffer that held
  // 480 leaves 48.
  if (!output.ResizeFrames(pos + count)) return 0;
  return count;
}

}  // namespace media
