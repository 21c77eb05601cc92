/*
 * Decodes encoded payloads through the stream's decoder, which also answers how many channels and
 * samples a packet holds. Read compares those answers with the stream's set-up before it decodes,
 * and compares the decoded count with the announced one afterwards. ReadChannels goes through Read
 * into a temporary float buffer and copies the requested range from there. Each decode goes
 * through the stream's one decoder, so reading a packet twice decodes it twice.
 */
#include "rtpgraph/depacketize/rtp_audio_depacketizer_compressed.h"

#include <vector>

#include "media/memory/aligned_memory_buffer.h"

namespace Network {

RtpAudioDepacketizerCompressed::RtpAudioDepacketizerCompressed(const RtpIoInfo& setup,
                                                               media::AudioStreamDecoderSyncPtr decoder,
                                                               media::AudioFormatPtr payloadFormat)
    : RtpAudioPacketView(setup, std::move(payloadFormat)),
      _decoder(std::move(decoder)),
      _encoded(std::make_shared<media::AlignedMemoryBuffer>()) {}

RtpAudioDepacketizerCompressed::RtpAudioDepacketizerCompressed(Packet& packet, const RtpIoInfo& setup,
                                                               media::AudioStreamDecoderSyncPtr decoder,
                                                               media::AudioFormatPtr payloadFormat)
    : RtpAudioDepacketizerCompressed(setup, std::move(decoder), std::move(payloadFormat)) {
  Attach(packet);
}

uint32_t RtpAudioDepacketizerCompressed::GetNumChans() const {
  return _decoder ? _decoder->GetPacketChannels(PayloadData(), PayloadSize()) : 0;
}

uint64_t RtpAudioDepacketizerCompressed::GetNumFrames() const {
  if (!_decoder) return 0;
  const uint64_t samples = _decoder->GetPacketSamples(PayloadData(), PayloadSize());
  const std::optional<uint64_t> frameSamples = _setup.GetFrameSamples();
  // With a stream frame of 480 samples, a packet claiming 960 counts as 0 frames, which makes Read
  // and ReadChannels stop before decoding. When the set-up yields no frame size the decoder's
  // count passes unchecked.
  return frameSamples && samples > *frameSamples ? 0 : samples;
}

// The result is a view that the next call points elsewhere, not a copy, so it is good only while
// the current packet is attached and unmoved.
const std::shared_ptr<media::AlignedMemoryBuffer>& RtpAudioDepacketizerCompressed::EncodedPayload() {
  static const std::shared_ptr<media::AlignedMemoryBuffer> kNone;
  if (PayloadSize() == 0) return kNone;
  _encoded->SetExternal(const_cast<uint8_t*>(PayloadData()), PayloadSize(), PayloadSize());
  return _encoded;
}

uint64_t RtpAudioDepacketizerCompressed::Read(media::AudioBuffer& destination, uint64_t /*frames*/,
                                              uint64_t /*sourceOffset*/, uint64_t destinationOffset) {
  if (!_decoder) return 0;
  const media::AudioCodecType codec = _setup.RtpFormat.GetCodecType();
  // Handled before the Payload() test below, since an empty payload has no payload buffer and
  // would be turned away there, losing the concealment.
  if (PayloadSize() == 0) {
    if (codec != media::AudioCodecType::OPUS) return 0;
    return _decoder->Decode(nullptr, destination, destinationOffset);
  }
  if (Payload() == nullptr || !Payload()->IsCompressed()) return 0;
  // These checks come before Decode, so a packet that does not fit the stream leaves the
  // destination unwritten.
  if (GetNumChans() != _setup.RtpFormat.GetNumChans()) return 0;
  const uint64_t samples = GetNumFrames();
  if (samples == 0) return 0;
  if (codec == media::AudioCodecType::OPUS && samples != _decoder->GetFrameSamples()) return 0;
  const uint64_t decoded = _decoder->Decode(EncodedPayload(), destination, destinationOffset);
  // A short decode reports 0 although the destination may already hold part of the audio; callers
  // must go by the returned count.
  return decoded == samples ? decoded : 0;
}

uint64_t RtpAudioDepacketizerCompressed::ReadChannels(float* const* arrays, uint64_t startFrame, uint64_t count) {
  // An empty payload ends here, so lost frames are concealed through Read only.
  if (Payload() == nullptr || !Payload()->IsValid() || !Payload()->IsCompressed()) return 0;
  const uint64_t frames = GetNumFrames();
  if (frames == 0) return 0;
  media::AudioFormat format = _setup.RtpFormat;
  format.Set(media::AudioCodecType::PCM32Float, format.GetSampleFreq(), format.GetNumChans(), nullptr);
  media::AudioBufferPtr decoded(format, frames);
  // The temporary holds the whole packet because Read ignores frame ranges; startFrame and count
  // take effect in the copy that follows.
  if (!decoded || Read(*decoded, frames, 0, 0) != frames) return 0;
  return decoded->ReadChannelsAt(reinterpret_cast<void* const*>(arrays), 32, true, 0, count, startFrame);
}

}  // namespace Network
