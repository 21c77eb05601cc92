// The RTP manager's round trip: SendAudio of one stereo 16-bit packet of 48 frames through a send
// channel to the manager's own receive channel on loopback, the announcement of its timestamp on
// the loop's thread, and RecvAudio of the planes (p50/p99 in microseconds); beside a bare UDP
// ping-pong of a datagram of the same size, received by a thread blocked in recv that wakes the
// sender the same way.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/threads/thread_priority.h"
#include "net/loop/net_manager.h"
#include "net/rtp/manager/rtp_manager_interface.h"
#include "net/rtp/rtp_payload_types.h"

namespace {

constexpr int kRounds = 20000;
constexpr unsigned kFrames = 48;
constexpr size_t kDatagramSize = 12 + kFrames * 4;

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Counts arrivals and lets the sender wait for the next one.
class Arrivals {
 public:
  void Add() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      ++_count;
    }
    _changed.notify_one();
  }
  void WaitFor(int64_t count) {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return _count >= count; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  int64_t _count = 0;
};

class ArrivalTarget : public Network::ISyncTarget {
 public:
  explicit ArrivalTarget(Arrivals& arrivals) : _arrivals(arrivals) {}
  void OnSync(Network::ISyncSource*, int64_t position, uint32_t) override {
    if (position >= 0) _arrivals.Add();
  }

 private:
  Arrivals& _arrivals;
};

void Report(benchmark::State& state, std::vector<int64_t>& rounds) {
  std::sort(rounds.begin(), rounds.end());
  state.counters["p50_us"] = static_cast<double>(rounds[rounds.size() / 2]) / 1000.0;
  state.counters["p99_us"] = static_cast<double>(rounds[rounds.size() * 99 / 100]) / 1000.0;
  state.SetItemsProcessed(static_cast<int64_t>(rounds.size()));
}

// A UDP socket bound to a free loopback port, which `address` receives.
int BindLoopback(sockaddr_in& address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return fd;
}

uint16_t FreePort() {
  sockaddr_in address{};
  close(BindLoopback(address));
  return ntohs(address.sin_port);
}

void BM_RtpManagerSendToRecvAudio(benchmark::State& state) {
  os::SetRealtimeSchedulingEnabled(false);  // the reference thread runs at normal priority too
  Network::NetManager loop(L"Bench", true, false);
  const auto manager = Network::IRtpAudioManager::Create(L"Bench", loop);
  Arrivals arrivals;
  ArrivalTarget target(arrivals);
  manager->AddTarget(&target);
  const Network::SockAddr address(L"127.0.0.1", FreePort());
  Network::RtpManagerInfo info;
  info.SampleFreq = 48000;
  info.PacketSmplSize = kFrames;
  info.RecvStartPos = 0;  // each packet is read at once
  Network::RtpRecvChanConfig receive;
  receive.Address1 = address;
  receive.PayloadType = Network::PayloadTypeFor(16000, 2);
  info.RecvChans.push_back(receive);
  Network::RtpSendChanConfig send;
  send.Address1 = address;
  send.PayloadType = Network::PayloadTypeFor(16000, 2);
  info.SendChans.push_back(send);
  if (!manager->Init(info).IsOk()) state.SkipWithError("Init failed");

  std::vector<float> left(kFrames, 0.25f), right(kFrames, -0.25f), inLeft(kFrames), inRight(kFrames);
  const std::vector<const float*> out = {left.data(), right.data()};
  const std::vector<float*> in = {inLeft.data(), inRight.data()};
  std::vector<int64_t> rounds;
  rounds.reserve(kRounds);
  for (auto _ : state) {
    for (int i = 1; i <= kRounds; ++i) {
      const int64_t start = NowNs();
      manager->SendAudio(out, kFrames);
      arrivals.WaitFor(i);
      manager->RecvAudio(in, kFrames);
      rounds.push_back(NowNs() - start);
    }
  }
  if (std::abs(inLeft[0] - left[0]) > 1e-3f) state.SkipWithError("the planes did not come back");
  manager->Stop();
  Report(state, rounds);
}
BENCHMARK(BM_RtpManagerSendToRecvAudio)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BareUdpPingPong(benchmark::State& state) {
  sockaddr_in address{};
  const int receiver = BindLoopback(address);
  const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  Arrivals arrivals;
  std::vector<uint8_t> last(kDatagramSize);
  std::thread reader([&] {
    std::vector<uint8_t> buffer(2048);
    for (int i = 0; i < kRounds; ++i) {
      const ssize_t size = recv(receiver, buffer.data(), buffer.size(), 0);
      if (size <= 0) break;
      std::copy(buffer.begin(), buffer.begin() + size, last.begin());
      arrivals.Add();
    }
  });
  std::vector<uint8_t> datagram(kDatagramSize, 0x20);
  std::vector<int64_t> rounds;
  rounds.reserve(kRounds);
  for (auto _ : state) {
    for (int i = 1; i <= kRounds; ++i) {
      const int64_t start = NowNs();
      sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address),
             sizeof(address));
      arrivals.WaitFor(i);
      rounds.push_back(NowNs() - start);
    }
  }
  reader.join();
  close(sender);
  close(receiver);
  Report(state, rounds);
}
BENCHMARK(BM_BareUdpPingPong)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
