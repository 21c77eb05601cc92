// The sockets on a service loop beside the bare system calls, in the same run.
// UDP: datagrams per second received through a UdpSock from one blasting sender, beside a bare
// thread in epoll_wait + recvfrom fed by the same kind of sender (64, 200 and 1200 bytes).
// TCP: MB/s of 8 KiB packets queued on a TcpSock to a plain reader, beside a bare blocking send
// loop to the same reader. Ping-pong: 64 bytes to an echo peer and back, p50/p99 in microseconds,
// through a TcpSock beside a bare blocking socket.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/threads/thread_priority.h"
#include "net/loop/net_manager.h"
#include "net/tcp/tcp_sock.h"
#include "net/udp/udp_sock.h"

namespace {

using namespace Network;
using namespace std::chrono_literals;

// Compares the loop's UDP and TCP sockets with bare system calls doing the same work over
// loopback. For UDP, Blast floods a port for a fixed time while the receiving thread counts, and
// Report turns both counts into rates. For TCP, a PlainPeer thread reads or echoes what the client
// side sends, and the benchmark thread watches atomic byte counters to learn when the data has
// arrived. The peer's thread lasts as long as its connection, so each TCP benchmark closes its
// client before the peer goes out of scope.
constexpr auto kBlastTime = 1s;
// 64 MiB, which is exactly 8192 packets of 8 KiB, so the send loops end on a whole packet.
constexpr size_t kTcpBytes = size_t{64} << 20;
constexpr int kPings = 10000;

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Port 0, the default, lets the kernel choose a free port on bind; PortOf then finds out which
// one.
sockaddr_in LoopbackAddress(uint16_t port = 0) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Gives the port in host byte order, ready to be passed back to LoopbackAddress.
uint16_t PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Sends datagrams of `size` bytes to `port` for kBlastTime; returns how many.
uint64_t Blast(uint16_t port, size_t size) {
  const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = LoopbackAddress(port);
  const std::vector<char> bytes(size, 'u');
  uint64_t sent = 0;
  const auto end = std::chrono::steady_clock::now() + kBlastTime;
  while (std::chrono::steady_clock::now() < end) {
    // Reading the clock once per 64 sends keeps its cost out of the send rate; the blast may run
    // past its end by the rest of one batch.
    for (int i = 0; i < 64; ++i) {
      // Counts only the datagrams that the kernel accepted. One that is dropped later, at a full
      // receive buffer, still counts as sent, which is why both rates are reported.
      if (sendto(sender, bytes.data(), size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) > 0) ++sent;
    }
  }
  close(sender);
  return sent;
}

// Divides by the nominal blast time, so the short wait for stragglers after the blast does not
// lower the rate. With 1 s the rates equal the plain counts.
void Report(benchmark::State& state, uint64_t received, uint64_t sent) {
  const double seconds = std::chrono::duration<double>(kBlastTime).count();
  state.counters["received_per_s"] = static_cast<double>(received) / seconds;
  state.counters["sent_per_s"] = static_cast<double>(sent) / seconds;
}

// Counts datagrams and ignores their contents. The counter is atomic because the benchmark thread
// resets and reads it while the callback adds to it.
class CountingReceiver : public IUdpReceiver {
 public:
  void OnDatagramReceived(IUdpSock*, PacketPtr, const SockAddr&) override { received.fetch_add(1); }
  void OnError(IUdpSock*, ErrInfo error) override { error.MarkHandled(); }
  std::atomic<uint64_t> received{0};
};

void BM_UdpThroughLoop(benchmark::State& state) {
  os::SetRealtimeSchedulingEnabled(false);
  NetManager loop(L"Bench", true, false);
  auto receiver = std::make_shared<CountingReceiver>();
  auto socket = UdpSock::CreateOn(loop);
  UdpSockOpenParams params;
  params.LocalAddr = SockAddr(L"127.0.0.1", 0);
  (void)socket->Open(params);
  // The first open only finds a free port: it asks for port 0, reads the number the kernel chose
  // and closes again. The second open takes that fixed port with the receiver attached.
  const uint16_t port = PortOf(dynamic_cast<UdpSock&>(*socket).GetHandle());
  socket->Close();
  params.LocalAddr = SockAddr(L"127.0.0.1", port);
  params.Receiver = receiver;
  (void)socket->Open(params);
  // Set after the second open, on the socket that will receive. The bare benchmark asks for the
  // same 4 MiB, so both sides can absorb equal bursts.
  dynamic_cast<UdpSock&>(*socket).GetSocket().SetIntOption(SOL_SOCKET, SO_RCVBUF, 4 << 20);
  for (auto _ : state) {
    receiver->received.store(0);
    const uint64_t sent = Blast(port, static_cast<size_t>(state.range(0)));
    // Gives the receiving side time to work off datagrams still queued when the blast ends, so
    // that they are counted too.
    std::this_thread::sleep_for(50ms);
    Report(state, receiver->received.load(), sent);
  }
  socket->Close();
}
BENCHMARK(BM_UdpThroughLoop)->Arg(64)->Arg(200)->Arg(1200)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_UdpBareEpollRecvfrom(benchmark::State& state) {
  const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const sockaddr_in address = LoopbackAddress();
  bind(receiver, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  const int buffer = 4 << 20;
  setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  epoll_ctl(epoll, EPOLL_CTL_ADD, receiver, &event);
  std::atomic<bool> running{true};
  std::atomic<uint64_t> received{0};
  std::thread loop([&] {
    epoll_event ready[8];
    // Larger than the biggest datagram sent here, 1200 bytes, so none is cut short.
    char datagram[1472];
    while (running.load()) {
      // Wakes at least every 100 ms to look at `running`; otherwise the join below could wait
      // forever on a silent socket.
      if (epoll_wait(epoll, ready, 8, 100) <= 0) continue;
      while (recvfrom(receiver, datagram, sizeof(datagram), 0, nullptr, nullptr) >= 0) received.fetch_add(1);
    }
  });
  for (auto _ : state) {
    received.store(0);
    const uint64_t sent = Blast(PortOf(receiver), static_cast<size_t>(state.range(0)));
    std::this_thread::sleep_for(50ms);
    Report(state, received.load(), sent);
  }
  // Clear the flag, join, then close: the thread must be done with both descriptors before they go
  // away.
  running = false;
  loop.join();
  close(epoll);
  close(receiver);
}
BENCHMARK(BM_UdpBareEpollRecvfrom)
    ->Arg(64)
    ->Arg(200)
    ->Arg(1200)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A plain peer: a listener on loopback that accepts one connection and reads it to its end, or
// echoes every byte back.
class PlainPeer {
 public:
  // The socket is bound and listening before the thread starts, so Port() is valid as soon as the
  // constructor returns. A client may connect even before accept is reached, since the kernel
  // queues the connection.
  explicit PlainPeer(bool echo) : _listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in address = LoopbackAddress();
    bind(_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    listen(_listener, 4);
    _thread = std::thread([this, echo] {
      const int connection = accept(_listener, nullptr, nullptr);
      const int one = 1;
      // Echoes are small, and without this option Nagle's algorithm could hold them back and
      // distort the round trip.
      setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      std::vector<char> buffer(1 << 16);
      for (;;) {
        const ssize_t n = recv(connection, buffer.data(), buffer.size(), 0);
        // 0 means that the client closed its side and a negative value is an error; both end the
        // thread.
        if (n <= 0) break;
        received.fetch_add(static_cast<uint64_t>(n));
        if (echo) send(connection, buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL);
      }
      close(connection);
    });
  }
  // The join returns only after a client has connected and its connection has ended, so a client
  // must be closed before the peer is destroyed. The listener stays open until then, because the
  // thread accepts on it.
  ~PlainPeer() {
    _thread.join();
    close(_listener);
  }
  uint16_t Port() const { return PortOf(_listener); }
  std::atomic<uint64_t> received{0};

 private:
  int _listener;
  std::thread _thread;
};

// The flag and the byte counter are atomic because the callbacks set them while the benchmark
// thread polls them.
class BenchOwner : public ITcpSockManager {
 public:
  void OnConnect(ITcpSock*) override { connected.store(true); }
  void OnDataReceived(ITcpSock*, const uint8_t*, size_t size) override { received.fetch_add(size); }
  void OnError(ITcpSock*, ErrInfo error) override { error.MarkHandled(); }
  std::atomic<bool> connected{false};
  std::atomic<uint64_t> received{0};
};

// Opens the socket and returns only after OnConnect has been called, so callers can send at once.
// The owner has to be a fresh one: a flag left set by an earlier connection would end the wait too
// soon.
std::shared_ptr<ITcpSock> ConnectTcpSock(NetManager& loop, uint16_t port, const std::shared_ptr<BenchOwner>& owner) {
  auto socket = loop.CreateTcpSock();
  TcpSockParams params;
  params.RemoteAddr = SockAddr(L"127.0.0.1", port);
  params.Owner = owner;
  (void)socket->Open(params);
  while (!owner->connected.load()) std::this_thread::yield();
  const int one = 1;
  dynamic_cast<TcpSock&>(*socket).GetSocket().SetOption(IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return socket;
}

void BM_TcpSockThroughput8KiB(benchmark::State& state) {
  os::SetRealtimeSchedulingEnabled(false);
  NetManager loop(L"Bench", true, false);
  auto owner = std::make_shared<BenchOwner>();
  PlainPeer peer(false);
  auto socket = ConnectTcpSock(loop, peer.Port(), owner);
  SharedPacketPtr packet = Packet::Create(8192);
  packet->Resize(8192);
  for (auto _ : state) {
    // The peer's counter runs on over all iterations, so each one measures the difference from its
    // own start.
    const uint64_t start = peer.received.load();
    const int64_t began = NowNs();
    // The same packet is queued again and again, so no time goes into filling buffers. Queueing
    // pauses while the send queue is longer than 512, which keeps it from growing to the full 64
    // MiB.
    for (size_t queued = 0; queued < kTcpBytes; queued += 8192) {
      while (socket->GetSendQueueLength() > 512) std::this_thread::yield();
      (void)socket->Send(packet);
    }
    while (peer.received.load() - start < kTcpBytes) std::this_thread::yield();
    // Taken after the peer has read everything, not when the last packet was queued. 67.1 MB in
    // 0.1 s gives about 671 MB/s; each iteration overwrites the value, so the last one is
    // reported.
    state.counters["MB_per_s"] = static_cast<double>(kTcpBytes) / 1e6 / (static_cast<double>(NowNs() - began) / 1e9);
  }
  socket->Close();
}
BENCHMARK(BM_TcpSockThroughput8KiB)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareSendRecvThroughput8KiB(benchmark::State& state) {
  PlainPeer peer(false);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = LoopbackAddress(peer.Port());
  connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  std::vector<char> packet(8192, 't');
  for (auto _ : state) {
    const uint64_t start = peer.received.load();
    const int64_t began = NowNs();
    // The socket is blocking, so a full kernel buffer holds the sender back here, where the loop
    // benchmark watches its send queue instead.
    for (size_t sent = 0; sent < kTcpBytes; sent += 8192) send(client, packet.data(), packet.size(), MSG_NOSIGNAL);
    while (peer.received.load() - start < kTcpBytes) std::this_thread::yield();
    state.counters["MB_per_s"] = static_cast<double>(kTcpBytes) / 1e6 / (static_cast<double>(NowNs() - began) / 1e9);
  }
  close(client);
}
BENCHMARK(BM_BareSendRecvThroughput8KiB)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Sorts the caller's vector in place and needs at least one entry. With 10000 latencies the median
// is element 5000 and the 99th percentile element 9900.
void ReportLatencies(benchmark::State& state, std::vector<int64_t>& latencies) {
  std::sort(latencies.begin(), latencies.end());
  state.counters["p50_us"] = static_cast<double>(latencies[latencies.size() / 2]) / 1000.0;
  state.counters["p99_us"] = static_cast<double>(latencies[latencies.size() * 99 / 100]) / 1000.0;
}

void BM_TcpSockPingPong64(benchmark::State& state) {
  os::SetRealtimeSchedulingEnabled(false);
  NetManager loop(L"Bench", true, false);
  auto owner = std::make_shared<BenchOwner>();
  PlainPeer peer(true);
  auto socket = ConnectTcpSock(loop, peer.Port(), owner);
  const std::vector<char> ping(64, 'p');
  std::vector<int64_t> latencies;
  latencies.reserve(kPings);
  for (auto _ : state) {
    for (int i = 0; i < kPings; ++i) {
      // Read before sending: the echo may arrive before Send returns, and bytes counted by then
      // would be missed by a later reading, leaving the wait below without an end.
      const uint64_t before = owner->received.load();
      const int64_t sent = NowNs();
      (void)socket->Send(ping.data(), ping.size());
      while (owner->received.load() - before < ping.size()) std::this_thread::yield();
      // The clock stops once all 64 bytes are back, however many callbacks delivered them.
      latencies.push_back(NowNs() - sent);
    }
  }
  socket->Close();
  ReportLatencies(state, latencies);
}
BENCHMARK(BM_TcpSockPingPong64)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BarePingPong64(benchmark::State& state) {
  PlainPeer peer(true);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = LoopbackAddress(peer.Port());
  connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  const int one = 1;
  // Set on both ends, as in the TcpSock benchmark, so that neither side delays its small packets.
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  std::vector<char> ping(64, 'p');
  std::vector<int64_t> latencies;
  latencies.reserve(kPings);
  for (auto _ : state) {
    for (int i = 0; i < kPings; ++i) {
      const int64_t sent = NowNs();
      send(client, ping.data(), ping.size(), MSG_NOSIGNAL);
      size_t back = 0;
      // TCP keeps no message boundaries, so an echo may come in parts: after 40 bytes the next
      // recv asks for the remaining 24. Asking for no more than the rest keeps the count from
      // passing 64.
      while (back < ping.size()) {
        // Each part lands at the start of the buffer that is sent next; only the number of bytes
        // matters here, not their order.
        const ssize_t n = recv(client, ping.data(), ping.size() - back, 0);
        if (n <= 0) break;
        back += static_cast<size_t>(n);
      }
      latencies.push_back(NowNs() - sent);
    }
  }
  // Ends the peer's recv loop, which its destructor waits for.
  close(client);
  ReportLatencies(state, latencies);
}
BENCHMARK(BM_BarePingPong64)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
