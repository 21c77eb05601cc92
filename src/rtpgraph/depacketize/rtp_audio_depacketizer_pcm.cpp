/*
 * Reads PCM audio directly from the packet's bytes. Attaching first brings 24-bit samples into
 * LSB-first order where the protocol version calls for it, and the reads rely on that.
 * ReadChannels and Read leave conversion to the media buffer, while ReadChannel walks the
 * interleaved bytes itself and converts one sample at a time through ReadSample.
 */
#include "rtpgraph/depacketize/rtp_audio_depacketizer_pcm.h"

#include <cstring>

#include "media/audio_sample_traits.h"
#include "net/rtp/rtp_header.h"

namespace Network {

namespace {

// The 16- and 24-bit scales map the largest positive value to exactly 1.0, so the most negative
// one lands slightly below -1.0: -32768 gives about -1.00003. The 32-bit scale maps its minimum to
// exactly -1.0.
constexpr float kScale16 = 1.0f / 32767.0f;
constexpr float kScale24 = 1.0f / 8388607.0f;
constexpr float kScale32 = 1.0f / 2147483648.0f;

float ReadSample(const uint8_t* at, uint32_t width, bool isFloat) noexcept {
  switch (width) {
    case 2: {
      const auto value = static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8));
      return static_cast<float>(value) * kScale16;
    }
    case 3: {
      int32_t value = static_cast<int32_t>(at[0] | at[1] << 8 | at[2] << 16);
      // Extends the sign of a 24-bit value by hand: bytes FF FF FF form 0xFFFFFF, and subtracting
      // 0x1000000 gives -1.
      if ((value & 0x800000) != 0) value -= 0x1000000;
      return static_cast<float>(value) * kScale24;
    }
    default: {
      // Widened to unsigned before shifting, because a byte of 0x80 or more shifted by 24 does not
      // fit a signed int.
      uint32_t bits = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                      static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
      if (isFloat) {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
      return static_cast<float>(static_cast<int32_t>(bits)) * kScale32;
    }
  }
}

}  // namespace

RtpAudioDepacketizerPcm::RtpAudioDepacketizerPcm(const RtpIoInfo& setup, media::AudioFormatPtr payloadFormat)
    : RtpAudioPacketView(setup, std::move(payloadFormat)) {}

RtpAudioDepacketizerPcm::RtpAudioDepacketizerPcm(Packet& packet, const RtpIoInfo& setup,
                                                 media::AudioFormatPtr payloadFormat)
    : RtpAudioPacketView(setup, std::move(payloadFormat)) {
  Attach(packet);
}

void RtpAudioDepacketizerPcm::Attach(Packet& packet) {
  RtpAudioPacketView::Attach(packet);
  // Needs the payload set by the base Attach. The swap changes the packet itself, so attaching the
  // same packet a second time would exchange the bytes back; attach each packet once.
  Swap24BitSamples();
}

uint32_t RtpAudioDepacketizerPcm::GetNumChans() const { return Payload() ? Payload()->GetNumChans() : 0; }

uint64_t RtpAudioDepacketizerPcm::GetNumFrames() const { return Payload() ? Payload()->GetNumFrames() : 0; }

uint64_t RtpAudioDepacketizerPcm::ReadChannels(float* const* arrays, uint64_t startFrame, uint64_t count) {
  const media::AudioBuffer* payload = Payload();
  if (payload == nullptr || !payload->IsPcm()) return 0;
  return payload->ReadChannelsAt(reinterpret_cast<void* const*>(arrays), 32, true, 0, count, startFrame);
}

uint64_t RtpAudioDepacketizerPcm::Read(media::AudioBuffer& destination, uint64_t frames, uint64_t sourceOffset,
                                       uint64_t destinationOffset) {
  const media::AudioBuffer* payload = Payload();
  // Zero frames means nothing to read here, whereas ReadChannel takes a count of 0 as everything
  // to the end.
  if (payload == nullptr || !payload->IsPcm() || frames == 0) return 0;
  return destination.CopyFrames(*payload, destinationOffset, sourceOffset, frames);
}

void RtpAudioDepacketizerPcm::ReadChannel(float* destination, uint32_t channel, uint32_t /*channels*/,
                                          uint64_t startFrame, uint64_t count) {
  const media::AudioBuffer* payload = Payload();
  if (destination == nullptr || payload == nullptr || PayloadSize() == 0) return;
  if (!HasKnownPayloadType(_packet->GetData())) return;
  const media::AudioCodecType type = payload->GetCodecType();
  const media::AudioSampleTraits& traits = media::GetAudioSampleTraits(type);
  // The loop below steps through raw packet bytes, which holds only for interleaved samples and a
  // buffer that spans exactly those bytes.
  if (!media::IsPcmAudioCodecType(type) || traits.IsPlanar || payload->GetDataSize() != PayloadSize()) return;
  const uint32_t width = traits.BytesPerSample;
  // ReadSample treats every width other than 2 and 3 as four bytes, so other widths must be
  // stopped here.
  if (width < 2 || width > 4) return;
  const uint64_t frames = payload->GetNumFrames();
  const uint32_t channels = payload->GetNumChans();
  // Also keeps the subtraction below from wrapping, as both values are unsigned.
  if (channel >= channels || startFrame >= frames) return;
  const uint64_t available = frames - startFrame;
  // With 480 frames and startFrame 400, a count of 0 or 200 gives 80 frames.
  const uint64_t n = count == 0 || count > available ? available : count;
  // For stereo 24-bit, channel 1 at frame 10 starts at byte (1 + 10 * 2) * 3 = 63, and each step
  // advances 6 bytes.
  const uint8_t* at = PayloadData() + (channel + startFrame * channels) * width;
  const size_t step = size_t{channels} * width;
  for (uint64_t i = 0; i < n; ++i, at += step) destination[i] = ReadSample(at, width, traits.IsFloat);
}

}  // namespace Network
