// The RTP senders' cost per packet sent on loopback: a 10 ms stereo PCM16 packet (two writes of
// 240 frames) beside a bare sendto of the same datagram, and a 20 ms stereo Opus frame at 64
// kbit/s beside bare opus_encode_float of the same frames. A thread drains the receiving socket.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <opus/opus.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <span>
#include <thread>
#include <vector>

#include "loopback_udp.h"
#include "media/buffers/audio_buffer.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "media/impl/library_init_term.h"
#include "net/loop/net_manager_interface.h"
#include "rtpgraph/send/create_rtp_audio_sender.h"

namespace {

// A loopback UDP socket whose datagrams a thread of its own reads and drops.
class DrainedSocket {
 public:
  DrainedSocket() {
    _fd = bench_support::BindLoopbackUdp(_address);
    _thread = std::thread([this] {
      std::vector<uint8_t> buffer(65536);
      pollfd waiting{_fd, POLLIN, 0};
      while (!_stop.load()) {
        if (poll(&waiting, 1, 20) > 0) (void)recv(_fd, buffer.data(), buffer.size(), 0);
      }
    });
  }
  ~DrainedSocket() {
    _stop = true;
    _thread.join();
    close(_fd);
  }
  const sockaddr_in& Address() const { return _address; }
  uint16_t Port() const { return ntohs(_address.sin_port); }

 private:
  int _fd = -1;
  sockaddr_in _address{};
  std::atomic<bool> _stop{false};
  std::thread _thread;
};

std::vector<float> Tone(uint64_t frames) {
  std::vector<float> samples(frames * 2);
  for (uint64_t n = 0; n < frames; ++n) {
    samples[2 * n] = samples[2 * n + 1] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * n / 48000.0));
  }
  return samples;
}

struct SenderRig {
  explicit SenderRig(const media::AudioFormat& format, uint32_t packetMs)
      : loop(Network::INetManager::Create(L"RtpSenderBench", true, 0, false)),
        sender(Network::CreateRtpAudioSender(registry, {}, format, L"Bench", *loop)) {
    Network::RtpSenderSetup setup;
    setup.RtpFormat = format;
    setup.RtpAudioDataLength = packetMs;
    setup.Address1 = Network::SockAddr(L"127.0.0.1", sink.Port());
    setup.BindAddress1 = Network::SockAddr(L"127.0.0.1", 0);
    if (!sender->Init(setup).IsOk()) std::abort();
  }
  media::impl::LibraryInitTerm media;
  metrics::Registry registry;
  DrainedSocket sink;
  std::unique_ptr<Network::INetManager> loop;
  std::unique_ptr<Network::IRtpAudioSender> sender;
};

void BM_PcmPacketSent(benchmark::State& state) {
  SenderRig rig(media::AudioFormat(media::AudioCodecType::PCM16Fixed, 48000, 2), 5);
  const std::vector<float> tone = Tone(480);
  const auto format = std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, 48000, 2);
  std::vector<float> copy = tone;
  const media::AudioBufferPtr buffer = media::AudioBufferPtr::FromFloat(format, copy.data(), 240, 240);
  for (auto _ : state) rig.sender->Write(buffer);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PcmPacketSent)->Unit(benchmark::kMicrosecond);

void BM_BareSendtoOfPcmPacket(benchmark::State& state) {
  DrainedSocket sink;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  std::vector<uint8_t> datagram(12 + 960, 0x55);
  for (auto _ : state) {
    benchmark::DoNotOptimize(sendto(fd, datagram.data(), datagram.size(), 0,
                                    reinterpret_cast<const sockaddr*>(&sink.Address()), sizeof(sockaddr_in)));
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSendtoOfPcmPacket)->Unit(benchmark::kMicrosecond);

void BM_OpusFrameSent(benchmark::State& state) {
  auto parameters = std::make_shared<media::OpusAudioCodecParameters>();
  parameters->FrameSize = media::kOpusFrameSize20Ms;
  parameters->Bitrate = 64000;
  parameters->Application = media::kOpusApplicationAudio;
  SenderRig rig(media::AudioFormat(media::AudioCodecType::OPUS, 48000, 2, parameters), 20);
  std::vector<float> tone = Tone(960);
  const auto format = std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, 48000, 2);
  const media::AudioBufferPtr buffer = media::AudioBufferPtr::FromFloat(format, tone.data(), 960, 960);
  for (auto _ : state) rig.sender->Write(buffer);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpusFrameSent)->Unit(benchmark::kMicrosecond);

void BM_BareOpusEncodeFloat(benchmark::State& state) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
  opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(9));
  const std::vector<float> tone = Tone(960);
  std::vector<uint8_t> packet(1472);
  for (auto _ : state) {
    benchmark::DoNotOptimize(opus_encode_float(encoder, tone.data(), 960, packet.data(),
                                               static_cast<opus_int32>(packet.size())));
  }
  opus_encoder_destroy(encoder);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareOpusEncodeFloat)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
