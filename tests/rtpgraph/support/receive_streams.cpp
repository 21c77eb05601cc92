/*
 * Fills in stream records codec by codec and assembles RTP packets in memory. PCM and G.726
 * records carry the packet length in RtpAudioDataLength, while Opus and compressed PCM records set
 * the frame length in their codec parameters and leave that field at its default. The bytes from
 * EncodeOpusFrame have no RTP header, so they go in as the payload of MakeRtpPacket; ToPacket is
 * for a datagram that already has its header.
 */
#include "support/receive_streams.h"

#include <cmath>

#include "media/codecs/codec_parameters.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/g726/g726_audio_codec_parameters.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "net/rtp/rtp_header.h"
#include "opus_codec.h"

namespace rtp_graph_test {

Network::RtpIoInfo PcmStream(media::AudioCodecType type, uint32_t channels, int32_t version, uint32_t rate,
                             uint32_t packetMs) {
  Network::RtpIoInfo stream;
  stream.ProtocolVersion = version;
  stream.RtpFormat = media::AudioFormat(type, rate, channels, nullptr);
  stream.RtpAudioDataLength = packetMs;
  return stream;
}

Network::RtpIoInfo OpusStream(uint32_t channels, uint32_t frameMs, uint32_t rate) {
  media::CodecParametersPtr parameters = media::CodecParameters::Create(media::AudioCodecType::OPUS);
  // Any length other than 20 falls back to 10 ms: a frameMs of 40 gives a 10 ms record, with no
  // error.
  parameters->AsOpus()->FrameSize = frameMs == 20 ? media::kOpusFrameSize20Ms : media::kOpusFrameSize10Ms;
  Network::RtpIoInfo stream;
  stream.RtpFormat = media::AudioFormat(media::AudioCodecType::OPUS, rate, channels, parameters);
  return stream;
}

Network::RtpIoInfo CompressedPcmStream(uint32_t channels, uint32_t frameMs, uint32_t rate) {
  media::CodecParametersPtr parameters = media::CodecParameters::Create(media::AudioCodecType::CompressedPCM);
  parameters->AsCompressedPcm()->FrameLengthMs = frameMs;
  Network::RtpIoInfo stream;
  stream.RtpFormat = media::AudioFormat(media::AudioCodecType::CompressedPCM, rate, channels, parameters);
  return stream;
}

Network::RtpIoInfo G726Stream() {
  Network::RtpIoInfo stream;
  stream.RtpFormat = media::AudioFormat(media::AudioCodecType::G726, 8000, 1,
                                        media::CodecParameters::Create(media::AudioCodecType::G726));
  // The length is in milliseconds, as in PcmStream: 20 ms at 8000 Hz is 160 samples.
  stream.RtpAudioDataLength = 20;
  return stream;
}

Network::PacketPtr MakeRtpPacket(uint8_t payloadType, const std::vector<uint8_t>& payload, uint16_t sequence,
                                 uint32_t timestamp) {
  Network::PacketPtr packet = Network::Packet::Create(Network::kRtpHeaderSize + payload.size());
  // The length is set to the header alone before the fields are written, so that Append puts the
  // payload straight after it. With the 12-byte header a payload of 100 bytes starts at offset 12
  // and the packet ends at 112.
  packet->Resize(Network::kRtpHeaderSize);
  Network::InitHeader(packet->GetData(), 2);
  Network::SetPayloadType(packet->GetData(), payloadType);
  Network::SetSequenceNumber(packet->GetData(), sequence);
  Network::SetTimestamp(packet->GetData(), timestamp);
  packet->Append(payload.data(), payload.size());
  return packet;
}

Network::PacketPtr ToPacket(const std::vector<uint8_t>& datagram) {
  Network::PacketPtr packet = Network::Packet::Create(datagram.size());
  packet->Append(datagram.data(), datagram.size());
  return packet;
}

std::vector<uint8_t> EncodeOpusFrame(uint32_t channels, uint32_t frameMs, uint32_t rate) {
  rtp_peer::StreamFormat format;
  format.codec = rtp_peer::Codec::Opus;
  format.sampleRate = rate;
  format.channels = static_cast<uint16_t>(channels);
  format.packetMs = frameMs;
  // The encoder lives for this one call, so each frame is encoded from a fresh state and two calls
  // with the same arguments do not continue one another.
  rtp_peer::OpusFrameEncoder encoder(format);
  std::vector<float> frames(format.FrameSamples() * channels);
  for (size_t i = 0; i < format.FrameSamples(); ++i) {
    // Samples are interleaved and every channel gets the same value, with a peak of 0.5. The phase
    // starts at zero on each call; at 48000 Hz one cycle takes 48 samples.
    for (uint32_t c = 0; c < channels; ++c) frames[i * channels + c] = 0.5f * std::sin(2 * M_PI * 1000.0 * i / rate);
  }
  return encoder.Encode(frames.data());
}

}  // namespace rtp_graph_test
