// The RTP senders' cost per packet sent on loopback: a 10 ms stereo PCM16 packet (two writes of
// 240 frames) beside a bare sendto of the same datagram, and a 20 ms stereo Opus frame at 64
// kbit/s beside bare opus_encode_float of the same frames. A thread drains the receiving socket.
// Then what a loopback peer costs the sender: one sendto of the PCM datagram every 10 ms, as the
// capture clock sends, to a reader asleep until the datagram comes (the fake servers of a run)
// beside one to a socket nobody waits on (a server on another host). On loopback the kernel
// delivers the datagram and wakes the reader inside the sender's call. Last, the reader's side
// of the same traffic: its CPU per datagram when the sender runs on its CPU or on another.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <opus/opus.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cmath>
#include <span>
#include <thread>
#include <vector>

#include "foundation/threads/cpu_affinity.h"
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

int64_t ReadNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Sends the PCM datagram to `to` every 10 ms; each iteration's time is that of its sendto, and
// "cpu_per_send_us" the sending thread's CPU time per send, its sleeps and wake-ups included.
// `between` runs after each send, outside the timing.
template <typename Between>
void PacedSends(benchmark::State& state, const sockaddr_in& to, Between between) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  std::vector<uint8_t> datagram(12 + 960, 0x55);
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const int64_t cpuStart = ReadNs(CLOCK_THREAD_CPUTIME_ID);
  for (auto _ : state) {
    deadline.tv_nsec += 10'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
      deadline.tv_nsec -= 1'000'000'000;
      ++deadline.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    const int64_t start = ReadNs(CLOCK_MONOTONIC);
    benchmark::DoNotOptimize(
        sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(sockaddr_in)));
    state.SetIterationTime(static_cast<double>(ReadNs(CLOCK_MONOTONIC) - start) / 1e9);
    between();
  }
  state.counters["cpu_per_send_us"] =
      static_cast<double>(ReadNs(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / static_cast<double>(state.iterations()) / 1000.0;
  close(fd);
}

void BM_PacedSendtoWakingReader(benchmark::State& state) {
  DrainedSocket sink;
  PacedSends(state, sink.Address(), [] {});
}
BENCHMARK(BM_PacedSendtoWakingReader)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PacedSendtoUnreadSocket(benchmark::State& state) {
  sockaddr_in address{};
  const int fd = bench_support::BindLoopbackUdp(address);
  // Emptied by the sending thread itself every 32 sends, before the queue fills and drops (about
  // 1 us per send of reading in the CPU figure); no thread waits on it.
  std::vector<uint8_t> buffer(2048);
  int sends = 0;
  PacedSends(state, address, [&] {
    if (++sends % 32 != 0) return;
    while (recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
    }
  });
  close(fd);
}
BENCHMARK(BM_PacedSendtoUnreadSocket)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A thread asleep in poll, woken by each datagram of the 10 ms paced sender above; the two pinned
// to one CPU (argument 0) or to two (1). "cpu_per_datagram_us" is the reader's CPU time per
// datagram, its wake-up included: what the program's RTP socket loop pays per packet received.
// On a virtual machine a wake-up sent to another CPU can cost several times one on the waker's
// own CPU.
void BM_ReaderWokenPerDatagram(benchmark::State& state) {
  const std::vector<int> cpus = os::AllowedCpus();
  if (cpus.size() < 2) {
    state.SkipWithError("needs two CPUs");
    return;
  }
  const int senderCpu = cpus[0];
  const int readerCpu = state.range(0) == 0 ? cpus[0] : cpus[1];
  sockaddr_in address{};
  const int fd = bench_support::BindLoopbackUdp(address);
  int64_t readerCpuNs = 0;
  int received = 0;
  std::thread reader([&] {
    os::PinCallingThreadToCpu(readerCpu);
    std::vector<uint8_t> buffer(2048);
    pollfd waiting{fd, POLLIN, 0};
    const int64_t start = ReadNs(CLOCK_THREAD_CPUTIME_ID);
    // A one-byte datagram ends the run.
    while (poll(&waiting, 1, -1) >= 0 && recv(fd, buffer.data(), buffer.size(), 0) != 1) ++received;
    readerCpuNs = ReadNs(CLOCK_THREAD_CPUTIME_ID) - start;
  });
  cpu_set_t before;
  sched_getaffinity(0, sizeof before, &before);
  os::PinCallingThreadToCpu(senderCpu);
  PacedSends(state, address, [] {});
  const int end = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  (void)sendto(end, "e", 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  reader.join();
  pthread_setaffinity_np(pthread_self(), sizeof before, &before);
  close(end);
  close(fd);
  state.counters["cpu_per_datagram_us"] = received == 0 ? 0.0 : static_cast<double>(readerCpuNs) / received / 1000.0;
}
BENCHMARK(BM_ReaderWokenPerDatagram)
    ->ArgName("other_cpu")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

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
