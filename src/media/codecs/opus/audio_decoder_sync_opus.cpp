/*
 * Decodes Opus packets into a caller's PCM buffer from a given frame position on. Init creates the
 * library handle that packet queries and decoding need; without it they give 0. For each packet
 * Decode lets PrepareOutput pick the sample type: float and 16-bit outputs are written directly,
 * other PCM types go through a float store and are copied over. The output is then resized to end
 * with the last decoded frame, and a missing packet is concealed instead.
 */
#include "media/codecs/opus/audio_decoder_sync_opus.h"

#include <algorithm>

#include "media/buffers/audio_buffer.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "media/codecs/opus/opus_codec_setup.h"
#include "media/codecs/opus/opus_library.h"
#include "media/memory/aligned_memory_buffer.h"

namespace media {
namespace {

// Handed out as a bare pointer without a count, so the closing Undefined entry marks the end.
constexpr AudioCodecType kOpusOutputTypes[] = {AudioCodecType::PCM32Float, AudioCodecType::PCM16Fixed,
                                               AudioCodecType::Undefined};

// The most one packet may hold: 120 ms.
uint64_t MaxPacketSamples(uint32_t sampleRate) noexcept { return uint64_t{sampleRate} / 1000 * 120; }

}  // namespace

AudioDecoderSyncOpus::AudioDecoderSyncOpus() = default;
AudioDecoderSyncOpus::~AudioDecoderSyncOpus() = default;

bool AudioDecoderSyncOpus::Init(const AudioFormat& format) {
  if (!format.IsValid() || format.GetCodecType() != AudioCodecType::OPUS) return false;
  // A format refused above leaves an earlier decoder in place; from here on the old one is gone,
  // and a failure leaves no handle.
  _handle.reset();
  _conversion = AudioBufferPtr();
  _outputType = AudioCodecType::Undefined;
  const OpusAudioCodecParameters* parameters = PrepareOpusParameters(format);
  if (parameters == nullptr) return false;
  _format = format;
  const uint32_t rate = format.GetSampleFreq();
  const uint32_t channels = format.GetNumChans();
  try {
    // One or two channels fit a single Opus stream; more need the stream counts and the channel
    // mapping.
    _handle = channels <= 2 ? std::make_unique<OpusDecoderHandle>(rate, channels)
                            : std::make_unique<OpusDecoderHandle>(rate, channels, parameters->Streams,
                                                                  parameters->CoupledStreams,
                                                                  parameters->ChannelMapping);
  } catch (const opus::ErrorException&) {
    // The constructor threw before the assignment, so the handle is still null.
    return false;
  }
  // The length to conceal when there is no packet to read it from.
  _handle->FrameSamples = GetOpusFrameSamples(*parameters, rate);
  return true;
}

// Keeps the handle and the format, so decoding can go on without another Init; the output type is
// chosen anew by the next Decode.
void AudioDecoderSyncOpus::Reset() {
  if (_handle) (void)_handle->ResetState();
  _conversion = AudioBufferPtr();
  _outputType = AudioCodecType::Undefined;
}

const AudioCodecType* AudioDecoderSyncOpus::GetSupportedOutputTypes() const { return kOpusOutputTypes; }

// An empty packet stands for a lost one and counts as one configured frame. Otherwise the packet's
// own header decides: at 48000 Hz, two frames of 960 samples give 1920.
uint64_t AudioDecoderSyncOpus::GetPacketSamples(const uint8_t* data, uint64_t size) const {
  if (!_handle) return 0;
  if (size == 0) return _handle->FrameSamples;
  if (data == nullptr) return 0;
  const int frames = opus::GetPacketFrameCount(data, size);
  const int perFrame = opus::GetPacketSamplesPerFrame(data, _handle->SampleRate);
  if (frames < 0 || perFrame < 0) return 0;
  const uint64_t samples = uint64_t(frames) * uint64_t(perFrame);
  // Damaged data can claim more than a packet may hold: above 5760 samples at 48000 Hz the answer
  // is 0.
  return samples > MaxPacketSamples(_handle->SampleRate) ? 0 : samples;
}

uint32_t AudioDecoderSyncOpus::GetPacketChannels(const uint8_t* data, uint64_t size) const {
  if (!_handle) return 0;
  // In a multistream packet the first byte describes only the first stream, so the handle's total
  // is used.
  if (data == nullptr || size == 0 || _handle->IsMultistream()) return _handle->Channels;
  const int channels = opus::GetPacketChannelCount(data);
  return channels > 0 ? static_cast<uint32_t>(channels) : 0;
}

uint64_t AudioDecoderSyncOpus::GetFrameSamples() const {
  const CodecParametersPtr& parameters = _format.GetCodecParameters();
  if (parameters == nullptr || parameters->AsOpus() == nullptr) return 0;
  // Multiplied in 64 bits, because 120000 us x 48000 Hz does not fit in 32; 20000 us at that rate
  // gives 960 samples.
  return uint64_t{parameters->AsOpus()->GetFrameDurationUs()} * _format.GetSampleFreq() / 1000000;
}

bool AudioDecoderSyncOpus::PrepareOutput(const std::shared_ptr<AlignedMemoryBuffer>&, AudioBuffer& output,
                                         uint64_t pos) {
  // The library writes frames x its channel count samples: the output must have exactly those.
  if (!_handle || !output.IsValid() || !output.IsPcm() || output.GetNumChans() != _handle->Channels) return false;
  const AudioCodecType type = output.GetCodecType();
  if (type == AudioCodecType::PCM32Float || type == AudioCodecType::PCM16Fixed) {
    _outputType = type;
    return true;
  }
  _outputType = AudioCodecType::PCM32Float;
  const uint64_t frames = output.GetNumFrames();
  const uint64_t room = pos < frames ? frames - pos : 0;
  // The store is kept between packets and rebuilt only when the channel count changes. It gets at
  // least one frame even when no room is left.
  if (!_conversion || _conversion->GetNumChans() != output.GetNumChans()) {
    AudioFormat floatFormat(*output.GetFormat());
    floatFormat.SetCodecType(AudioCodecType::PCM32Float);
    _conversion = AudioBufferPtr(floatFormat, std::max<uint64_t>(room, 1));
    if (!_conversion) return false;
  }
  // Decode takes its room from the output, so the store must hold at least as many frames. Without
  // room it can stay as it is, since Decode then returns before using it.
  return room == 0 || _conversion->GetNumFrames() == room || _conversion->ResizeFrames(room);
}

// Returns the frames written at pos, or 0 on any failure. With pos 960 and 960 decoded frames, the
// output ends up 1920 frames long.
uint64_t AudioDecoderSyncOpus::Decode(std::shared_ptr<AlignedMemoryBuffer> packet, AudioBuffer& output, uint64_t pos) {
  if (!PrepareOutput(packet, output, pos)) return 0;
  // A null packet, null data and a size of 0 all end up as size 0, which selects concealment.
  const uint8_t* data = packet ? packet->GetData() : nullptr;
  const uint64_t size = data != nullptr ? packet->GetSize() : 0;

  const uint64_t frames = output.GetNumFrames();
  if (pos >= frames) return 0;
  const bool direct = _outputType == output.GetCodecType();
  uint8_t* frame = direct ? output.GetFramePointer(pos) : _conversion->GetFramePointer(0);
  if (frame == nullptr) return 0;
  // No packet decodes to more than 120 ms, so offering more room gains nothing.
  uint64_t room = std::min(frames - pos, MaxPacketSamples(_handle->SampleRate));
  if (size == 0) {
    // Concealment: one frame, cut to the room, in whole 2.5 ms steps as the library requires.
    const uint64_t step = _handle->SampleRate / 400;
    room = std::min(room, _handle->FrameSamples);
    // At 48000 Hz a step is 120 samples, so a room of 500 becomes 480; less than one step leaves
    // nothing to conceal.
    room -= step != 0 ? room % step : 0;
    if (room == 0) return 0;
  }
  const int32_t decoded = _outputType == AudioCodecType::PCM16Fixed
                              ? _handle->Decode(data, size, reinterpret_cast<int16_t*>(frame), room)
                              : _handle->Decode(data, size, reinterpret_cast<float*>(frame), room);
  if (decoded <= 0) return 0;
  const auto count = static_cast<uint64_t>(decoded);
  if (!direct && output.CopyFrames(*_conversion, pos, 0, count) != count) return 0;
  // Comes last because it cuts off everything behind the new samples; the room was limited to the
  // existing frames, so the buffer does not need to grow.
  if (!output.ResizeFrames(pos + count)) return 0;
  return count;
}

}  // namespace media
