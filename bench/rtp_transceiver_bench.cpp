// The cost of one bidirectional stream: two stretch transceivers on loopback exchanging stereo
// 48 kHz PCM16 in 5 ms packets, each read and written in 10 ms periods paced in real time, as
// percent of one core (process CPU time over wall time, all threads); beside a plain
// sendto/recvfrom loop moving the same datagrams at the same pace between two sockets.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "loopback_udp.h"
#include "media/buffers/audio_buffer.h"
#include "media/impl/library_init_term.h"
#include "net/loop/net_manager_interface.h"
#include "rtpgraph/transceiver/rtp_stretch_transceiver.h"

namespace {

constexpr int kPeriods = 300;  // 3 s of 10 ms periods
// 10 ms at 48 kHz, which fills two packets of 240 frames.
constexpr uint64_t kPeriodFrames = 480;
// A 12-byte RTP header and 240 frames of two 16-bit samples, 972 bytes in all.
constexpr size_t kDatagramBytes = 12 + 240 * 4;

// User and system time of all threads, so work done on the network threads counts as well.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

uint16_t FreePort() {
  sockaddr_in address{};
  // The socket is needed just long enough to be given a port; closing it leaves the port for a
  // transceiver to bind.
  close(bench_support::BindLoopbackUdp(address));
  return ntohs(address.sin_port);
}

// Runs `period` every 10 ms for kPeriods periods; the percent of one core the process used.
template <typename Period>
double CorePercent(Period&& period) {
  const double cpu = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  for (int i = 0; i < kPeriods; ++i) {
    period();
    // Each deadline is counted from the previous one and not from the current time, so late
    // wake-ups and the work itself do not add up to a slower pace. After an overrun sleep_until
    // returns at once and the loop catches up.
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // For example, 0.06 s of CPU time over 3 s of wall time gives 2 percent. Several busy threads
  // can take the figure above 100.
  return 100.0 * (ProcessCpuSeconds() - cpu) / wall;
}

void BM_BidirectionalStream(benchmark::State& state) {
  media::impl::LibraryInitTerm media;
  metrics::Registry registry;
  // Declared before the two transceivers, as the registry is, so both outlive the objects that
  // were created with them.
  auto loop = Network::INetManager::Create(L"RtpTransceiverBench", true, 0, false);
  const uint16_t portA = FreePort();
  const uint16_t portB = FreePort();
  auto params = [](uint16_t local, uint16_t remote) {
    Quorvel::Core::ClientRtpParams p;
    p.Id = L"bench";
    p.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM16Fixed, 48000, 2);
    p.RtpAudioDataLength = 5;
    p.SyncParams.Scheme = ::RtpIoSyncScheme::PtpOff;
    p.RecvTransport.Address1 = Network::SockAddr(L"127.0.0.1", local);
    p.SendTransport.Address1 = Network::SockAddr(L"127.0.0.1", remote);
    p.RecvTransport.RecvDelay = 15;
    p.RecvTransport.RecvDelayMax = 30;
    return p;
  };
  auto a = Network::CreateRtpIo(registry, *loop, L"A");
  auto b = Network::CreateRtpIo(registry, *loop, L"B");
  // The ports are crossed: each side sends to the port the other receives on. Both are set up
  // before either one starts.
  if (!a->Init(params(portA, portB)).IsOk() || !b->Init(params(portB, portA)).IsOk()) std::abort();
  (void)a->Start();
  (void)b->Start();
  const auto format = std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, 48000, 2);
  std::vector<float> tone(kPeriodFrames * 2, 0.25f), played(kPeriodFrames * 2);
  const auto capture = media::AudioBufferPtr::FromFloat(format, tone.data(), kPeriodFrames, kPeriodFrames);
  const auto playback = media::AudioBufferPtr::FromFloat(format, played.data(), kPeriodFrames, kPeriodFrames);
  double percent = 0;
  for (auto _ : state) {
    // One thread serves both ends in turn, reading and then writing 480 frames on each. What was
    // read is overwritten by the next read and not looked at.
    percent = CorePercent([&] {
      for (const auto& io : {a, b}) {
        io->Read(playback);
        io->Write(capture);
      }
    });
  }
  state.counters["core_percent"] = percent;
}
// A single iteration already covers the 300 paced periods, about 3 s; the result to read is the
// core_percent counter, not the iteration time.
BENCHMARK(BM_BidirectionalStream)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareSendtoRecvfromLoop(benchmark::State& state) {
  int fds[2];
  sockaddr_in addresses[2]{};
  for (int i = 0; i < 2; ++i) fds[i] = bench_support::BindLoopbackUdp(addresses[i]);
  std::atomic<bool> stop{false};
  std::vector<std::thread> receivers;
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value because the loop variable changes and ends while the thread
    // runs. The references stay valid because the threads are joined before the function returns.
    receivers.emplace_back([&, i] {
      // The 20 ms receive timeout lets a reader see `stop` when no datagram comes; without it
      // recvfrom could block for good and the join would hang.
      timeval timeout{0, 20000};
      setsockopt(fds[i], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      std::vector<uint8_t> buffer(1500);
      while (!stop.load()) (void)recvfrom(fds[i], buffer.data(), buffer.size(), 0, nullptr, nullptr);
    });
  }
  std::vector<uint8_t> datagram(kDatagramBytes, 0x55);
  double percent = 0;
  for (auto _ : state) {
    percent = CorePercent([&] {
      // Two 5 ms packets each way per 10 ms period.
      for (int packet = 0; packet < 2; ++packet) {
        // 1 - i picks the other socket, so 0 sends to 1 and 1 to 0, four datagrams per period in
        // all.
        for (int i = 0; i < 2; ++i) {
          (void)sendto(fds[i], datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&addresses[1 - i]), sizeof(sockaddr_in));
        }
      }
    });
  }
  // The readers are stopped and joined before the sockets are closed, so none of them calls
  // recvfrom on a closed descriptor.
  stop = true;
  for (auto& receiver : receivers) receiver.join();
  for (int fd : fds) close(fd);
  state.counters["core_percent"] = percent;
}
BENCHMARK(BM_BareSendtoRecvfromLoop)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
