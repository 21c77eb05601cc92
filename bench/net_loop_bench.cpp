// The socket service loop. Latency: a datagram stamped by its sender, from sendto to the socket's
// handler on the loop's service thread, beside a bare thread that waits in epoll_wait and reads
// the same way (p50/p99 in microseconds). Locks: a TimedLockGuard lock and unlock beside a plain
// std::recursive_mutex.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/threads/thread_priority.h"
#include "foundation/threads/timed_lock_guard.h"
#include "net/loop/net_manager.h"
#include "net/socket/base_sock.h"

namespace {

// Measures how long a datagram takes from its sender to the code that reads it, and what a lock
// costs. The two latency benchmarks differ only in the receiving side: a socket served by the
// loop, or a thread in epoll_wait. Both hand datagrams to a LatencySink, and the benchmark thread
// sends the next one only after the sink has counted the last. The two lock benchmarks stand apart
// and share none of this.
constexpr int kPings = 20000;

// The monotonic clock is not set back by changes of the wall clock, and sender and receiver share
// it, so their stamps can be subtracted.
int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Where the receiving side puts each datagram's latency.
struct LatencySink {
  // A plain vector without a lock: the receiving thread appends to it, and the benchmark thread
  // touches it only after `received` has shown that the append is done.
  std::vector<int64_t> latencies;
  std::atomic<int> received{0};

  void Take(const char* datagram, ssize_t size) {
    // Anything but an exact 8-byte stamp is dropped and not counted.
    if (size != sizeof(int64_t)) return;
    int64_t sent = 0;
    memcpy(&sent, datagram, sizeof(sent));
    latencies.push_back(NowNs() - sent);
    // Must follow the push_back: the release pairs with the acquire load in PingAndReport and
    // makes the new latency visible there.
    received.fetch_add(1, std::memory_order_release);
  }
};

// A UDP socket of the loop that reads every datagram on READ.
class BenchSock final : public Network::BaseSock, public std::enable_shared_from_this<BenchSock> {
 public:
  BenchSock(Network::INetManagerImpl* loop, LatencySink& sink) : BaseSock(loop, L"BenchSock"), _sink(sink) {}
  ~BenchSock() override { Close(); }
  std::shared_ptr<Network::BaseSock> GetSharedPtr() override { return shared_from_this(); }
  void Close() override { CloseSocketHandle(); }
  int32_t GetKind() const override { return Network::kSocketKindUdp; }
  uint32_t GetEventMask() const override { return Network::kSockEventRead; }
  uint32_t GetLoadWeight() const override { return 1000; }
  void NotifyOwnerError(ErrInfo error) override { error.MarkHandled(); }
  void NotifyOwnerClose(ErrInfo error) override { error.MarkHandled(); }
  bool HandleSocketEvents(uint32_t events) override {
    // Without READ among the events nothing is read; with it, the loop below empties the socket
    // until RecvFrom returns a negative value.
    if ((events & Network::kSockEventRead) == 0) return false;
    char buffer[64];
    ssize_t size;
    while ((size = GetSocket().RecvFrom(buffer, sizeof(buffer), nullptr)) >= 0) _sink.Take(buffer, size);
    return true;
  }

 private:
  LatencySink& _sink;
};

// The benchmarks bind to port 0, so the kernel picks a free port and the sender has to ask for it
// here.
sockaddr_in BoundAddress(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return address;
}

// Sends kPings stamped datagrams one after the other, each once the previous one has arrived,
// and reports the latency percentiles.
void PingAndReport(benchmark::State& state, const sockaddr_in& to, LatencySink& sink) {
  const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  for (auto _ : state) {
    sink.latencies.clear();
    sink.latencies.reserve(kPings);
    // Each iteration starts from zero, because the wait below compares the count with the index i
    // of the current ping.
    sink.received.store(0);
    for (int i = 0; i < kPings; ++i) {
      const int64_t sent = NowNs();
      sendto(sender, &sent, sizeof(sent), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
      // Spins instead of sleeping, so that waking this thread adds no delay between pings. Ping 0
      // is done when the count reaches 1, ping i when it reaches i + 1.
      while (sink.received.load(std::memory_order_acquire) <= i) {
      }
    }
  }
  close(sender);
  std::vector<int64_t> sorted = sink.latencies;
  std::sort(sorted.begin(), sorted.end());
  // With 20000 sorted latencies the median is element 10000 and the 99th percentile element 19800,
  // both turned from nanoseconds into microseconds.
  state.counters["p50_us"] = static_cast<double>(sorted[sorted.size() / 2]) / 1000.0;
  state.counters["p99_us"] = static_cast<double>(sorted[sorted.size() * 99 / 100]) / 1000.0;
  state.SetItemsProcessed(state.iterations() * kPings);
}

void BM_LoopWakeToHandler(benchmark::State& state) {
  os::SetRealtimeSchedulingEnabled(false);  // the reference thread runs at normal priority too
  LatencySink sink;
  Network::NetManager loop(L"Bench", true, false);
  auto socket = std::make_shared<BenchSock>(&loop, sink);
  // The socket joins the service first, then gets its handle and address, and event handling is
  // installed last, once there is a bound descriptor to watch.
  loop.AddSocketToService(socket);
  socket->GetSocket() = platform::Socket::Create(platform::SocketType::kDatagram);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socket->GetSocket().Bind(reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  loop.InstallSocketEventHandling(*socket);
  PingAndReport(state, BoundAddress(socket->GetHandle()), sink);
  socket->Close();
}
// One iteration already holds 20000 pings, so the percentiles need no repetition.
BENCHMARK(BM_LoopWakeToHandler)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BareEpollWaitToHandler(benchmark::State& state) {
  LatencySink sink;
  const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(receiver, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  epoll_ctl(epoll, EPOLL_CTL_ADD, receiver, &event);
  std::atomic<bool> running{true};
  std::thread loop([&] {
    epoll_event ready[8];
    char buffer[64];
    while (running.load()) {
      // The 100 ms timeout lets the thread notice that `running` was cleared even when no datagram
      // arrives.
      if (epoll_wait(epoll, ready, 8, 100) <= 0) continue;
      ssize_t size;
      while ((size = recvfrom(receiver, buffer, sizeof(buffer), 0, nullptr, nullptr)) >= 0) sink.Take(buffer, size);
    }
  });
  PingAndReport(state, BoundAddress(receiver), sink);
  // The thread uses both descriptors, so it is stopped and joined before they are closed.
  running = false;
  loop.join();
  close(epoll);
  close(receiver);
}
BENCHMARK(BM_BareEpollWaitToHandler)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_TimedLockGuard(benchmark::State& state) {
  NamedMutex mutex(L"Bench::Mutex");
  for (auto _ : state) {
    TimedLockGuard guard(mutex, L"Bench");
    // Keeps the compiler from moving or dropping memory accesses across the locked section.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TimedLockGuard);

void BM_RecursiveMutexLockGuard(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RecursiveMutexLockGuard);

}  // namespace
