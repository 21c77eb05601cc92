/*
 * Replays a byte string against an RTP stretch receiver and returns the first broken property as
 * text. The first byte selects a record from StreamFor; CheckReceiverInput then ties the receiver
 * to a packet pipe and alternates between pushing one datagram and reading one block of playback.
 * Buffer fill is checked after the push, samples after the read, and the first failure ends the
 * loop. The registry, loop and pipe manager are declared ahead of the receiver, so they outlive
 * it.
 */
#include "support/receiver_input_check.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "foundation/metrics/registry.h"
#include "links/packet_pipe_manager.h"
#include "media/buffers/audio_buffer.h"
#include "media/codecs/codec_parameters.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "net/loop/net_manager_interface.h"
#include "rtpgraph/receive/rtp_stretch_receiver.h"
#include "rtpgraph/stretch_buffer/bypass_stretch_buffer.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"
#include "support/rtp_payload_type_names.h"

namespace test_support {

namespace {

constexpr uint32_t kSizeMs = 200;

// Only the remainder modulo 9 counts, so selector bytes 3, 12 and 255 all give the same compressed
// PCM stream.
Network::RtpReceiverSetup StreamFor(uint8_t kind) {
  using media::AudioCodecType;
  Network::RtpReceiverSetup setup;
  setup.ReceiverSyncMode = ReceiverSyncMode::Bypass;
  setup.RecvDelay = 20;
  setup.RecvDelayMax = kSizeMs;
  setup.Name = L"Fuzz";
  setup.RtpAudioDataLength = 5;
  media::CodecParametersPtr parameters;
  // The soxr buffers, resampling on push or on pull, as the ingest plays its server's stream.
  if (kind % 9 >= 6) {
    setup.ReceiverSyncMode = ReceiverSyncMode::Soxr;
    setup.SyncParams.Scheme = RtpIoSyncScheme::PtpOff;
    setup.ResampleOnPull = kind % 9 == 7 ? 1 : 0;
  }
  switch (kind % 9) {
    case 0:
    case 6:
    case 7:
      setup.RtpFormat = media::AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2, nullptr);
      break;
    case 1:
      setup.RtpFormat = media::AudioFormat(AudioCodecType::PCM24Fixed, 48000, 2, nullptr);
      setup.ProtocolVersion = 1;
      break;
    case 2:
    case 5:
    case 8:
      parameters = media::CodecParameters::Create(AudioCodecType::OPUS);
      parameters->AsOpus()->FrameSize = media::kOpusFrameSize20Ms;
      setup.RtpFormat = media::AudioFormat(AudioCodecType::OPUS, 48000, 2, parameters);
      if (kind % 9 == 5) setup.FixedPayloadType = rtp_test::kFixedPayloadType;
      break;
    case 3:
      parameters = media::CodecParameters::Create(AudioCodecType::CompressedPCM);
      parameters->AsCompressedPcm()->FrameLengthMs = 20;
      setup.RtpFormat = media::AudioFormat(AudioCodecType::CompressedPCM, 48000, 2, parameters);
      break;
    // Only remainder 4 gets here. This stream is mono at 8000 Hz and replaces the packet length of
    // 5 set above with 20.
    default:
      setup.RtpFormat = media::AudioFormat(AudioCodecType::G726, 8000, 1,
                                           media::CodecParameters::Create(AudioCodecType::G726));
      setup.RtpAudioDataLength = 20;
      break;
  }
  return setup;
}

}  // namespace

std::string CheckReceiverInput(std::string_view bytes) {
  if (bytes.empty()) return "";
  metrics::Registry registry;
  std::unique_ptr<Network::INetManager> loop = Network::INetManager::Create(L"Fuzz", false, 0, false);
  Network::PacketPipeManager pipes;
  Network::RtpReceiverSetup setup = StreamFor(static_cast<uint8_t>(bytes[0]));
  setup.SetPipe(&pipes, L"fuzz");
  auto receiver = Network::RtpStretchReceiver::Create(registry, {{"device_id", "Fuzz"}}, L"Fuzz", *loop);
  ErrInfo init = receiver->Init(setup);
  if (!init.IsOk()) return "Init failed";
  const std::shared_ptr<Network::PacketPipe> pipe = pipes.RegisterReceiver(L"fuzz", &pipes);

  const uint32_t rate = setup.RtpFormat.GetSampleFreq();
  const uint32_t channels = setup.RtpFormat.GetNumChans();
  uint64_t capacity = 0;
  if (const auto* bypass = dynamic_cast<const Media::BypassStretchBuffer*>(receiver->GetStretchBuffer().get())) {
    capacity = bypass->GetCapacityFrames();
  } else if (const auto* soxr = dynamic_cast<const Media::SoxrStretchBuffer*>(receiver->GetStretchBuffer().get())) {
    // The soxr buffer states its size in milliseconds, so it is converted to frames: 200 ms at
    // 48000 Hz is 9600. The 64-bit operand keeps the product from wrapping.
    capacity = uint64_t{soxr->GetSetup().SizeMs()} * rate / 1000;
  } else {
    return "neither a bypass nor a soxr buffer";
  }
  // One block is 240 frames at 48000 Hz and 40 at 8000 Hz.
  media::AudioBufferPtr out(media::AudioFormat(media::AudioCodecType::PCM32Float, rate, channels, nullptr), rate / 200);
  std::string failure;
  size_t at = 1;
  while (failure.empty() && at + 2 <= bytes.size()) {
    // Length bytes 01 2C ask for 300, but with 10 bytes left the datagram is cut to 10. The loop
    // condition guarantees both length bytes, so the subtraction cannot wrap, and a single
    // leftover byte is ignored. A length of 0 still pushes an empty packet and moves on by two.
    const size_t length = std::min<size_t>(size_t(uint8_t(bytes[at])) << 8 | uint8_t(bytes[at + 1]), bytes.size() - at - 2);
    Network::PacketPtr packet = Network::Packet::Create(length);
    packet->Append(bytes.data() + at + 2, length);
    at += 2 + length;
    pipe->Push(std::move(packet));
    // Checked before Read, which may take frames out and so hide an overfull buffer.
    if (const uint64_t size = receiver->GetStretchBuffer()->GetSize(); size > capacity) {
      failure = "the buffer holds " + std::to_string(size) + " frames, more than its " + std::to_string(capacity);
    }
    receiver->Read(out);
    const auto* samples = reinterpret_cast<const float*>(out->GetData());
    for (uint64_t i = 0; failure.empty() && i < out->GetNumFrames() * channels; ++i) {
      // NaN compares false with the limit, so the magnitude test alone would let it through.
      if (!std::isfinite(samples[i]) || std::fabs(samples[i]) > 2.0f) failure = "a sample out of range";
    }
  }
  pipe->ReleaseReceiver(&pipes);
  receiver->Deinit();
  return failure;
}

}  // namespace test_support
