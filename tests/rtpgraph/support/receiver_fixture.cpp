/*
 * Connects the test peer's sending side to a stretch receiver. ReceiverSetupFor and PeerDatagrams
 * both start from the peer's StreamFormat, so giving them the same one makes the receiver expect
 * what the packetizer sends. The bench holds the network loop and registers a pipe; a setup passed
 * through OverPipe names that pipe, and PushToPipe then puts packets into it without a socket.
 */
#include "support/receiver_fixture.h"

#include "audio_source.h"
#include "media/codecs/codec_parameters.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "rtp_packetizer.h"
#include "support/receive_streams.h"

namespace rtp_graph_test {

namespace {

// PCM codecs map to a sample type and keep null codec parameters. Opus and compressed PCM need
// parameters that hold the frame length, so their format is taken from a full stream record, of
// which the other fields are dropped.
media::AudioFormat FormatOf(const rtp_peer::StreamFormat& format) {
  using media::AudioCodecType;
  AudioCodecType type = AudioCodecType::PCM16Fixed;
  media::CodecParametersPtr parameters;
  switch (format.codec) {
    case rtp_peer::Codec::Pcm16: type = AudioCodecType::PCM16Fixed; break;
    case rtp_peer::Codec::Pcm24: type = AudioCodecType::PCM24Fixed; break;
    case rtp_peer::Codec::Pcm32: type = AudioCodecType::PCM32Fixed; break;
    case rtp_peer::Codec::PcmFloat: type = AudioCodecType::PCM32Float; break;
    case rtp_peer::Codec::Opus:
      return OpusStream(format.channels, format.packetMs, format.sampleRate).RtpFormat;
    case rtp_peer::Codec::CompressedPcm:
      return CompressedPcmStream(format.channels, format.packetMs, format.sampleRate).RtpFormat;
  }
  return media::AudioFormat(type, format.sampleRate, format.channels, parameters);
}

}  // namespace

Network::RtpReceiverSetup ReceiverSetupFor(const rtp_peer::StreamFormat& format, uint32_t targetMs, uint32_t sizeMs) {
  Network::RtpReceiverSetup setup;
  setup.RtpFormat = FormatOf(format);
  setup.ProtocolVersion = format.protocolVersion;
  setup.RtpAudioDataLength = format.packetMs;
  setup.ReceiverSyncMode = ReceiverSyncMode::Bypass;
  setup.RecvDelay = static_cast<int32_t>(targetMs);
  setup.RecvDelayMax = static_cast<int32_t>(sizeMs);
  setup.Name = L"Rx";
  return setup;
}

// The count is in frames per channel. The buffer starts zeroed, so if the source ends early the
// rest is silence and the packetizer still gets the full count.
std::vector<Bytes> PeerDatagrams(const rtp_peer::StreamFormat& format, uint64_t frames, uint16_t firstSequence,
                                 const std::string& source) {
  rtp_peer::PacketizerOptions options;
  options.format = format;
  options.firstSequence = firstSequence;
  rtp_peer::RtpPacketizer packetizer(options);
  std::unique_ptr<rtp_peer::AudioSource> audio = rtp_peer::MakeSource(source, format.sampleRate, format.channels, 0);
  std::vector<float> samples(frames * format.channels);
  for (uint64_t done = 0; done < frames;) {
    // A read may return fewer frames than asked, hence the loop. The offset is in samples: after
    // 480 stereo frames the next read writes at index 960.
    const size_t read = audio->Read(samples.data() + done * format.channels, frames - done);
    if (read == 0) break;
    done += read;
  }
  std::vector<Bytes> datagrams;
  packetizer.Write(samples.data(), frames, datagrams);
  return datagrams;
}

ReceiverBench::ReceiverBench() : loop(Network::INetManager::Create(L"RtpReceiverTest", true, 0, false)) {
  _pipe = pipes.RegisterReceiver(L"rx", this);
}

// The pipe lets go of this receiver, registered in the constructor, before the loop stops.
ReceiverBench::~ReceiverBench() {
  _pipe->ReleaseReceiver(this);
  loop->Stop();
}

// The metric labels are fixed whatever the name, so receivers made by one bench share them as well
// as the registry and the loop. The loop is passed by reference and stops with the bench, so a
// receiver should not be used after it.
std::shared_ptr<Network::RtpStretchReceiver> ReceiverBench::Make(const std::wstring& name) {
  return Network::RtpStretchReceiver::Create(registry, {{"device_id", "Rx"}, {"comp_id", "receiver"}}, name, *loop);
}

// Works on a copy, so the caller's setup stays as it was. The name must match the one registered
// in the constructor.
Network::RtpReceiverSetup ReceiverBench::OverPipe(Network::RtpReceiverSetup setup) {
  setup.SetPipe(&pipes, L"rx");
  return setup;
}

void ReceiverBench::PushToPipe(const Bytes& datagram) { _pipe->Push(ToPacket(datagram)); }

// Takes over the caller's pointer, where the overload above copies the bytes into a new packet and
// leaves the datagram free to be pushed again.
void ReceiverBench::PushToPipe(Network::PacketPtr packet) { _pipe->Push(std::move(packet)); }

}  // namespace rtp_graph_test
