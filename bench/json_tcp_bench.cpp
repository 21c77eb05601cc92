// JSON links beside plain sockets in the same run. Binary frames: 200-byte packets pushed into a
// packet pipe and sent by a JSON link as binary frames to a plain TCP reader, beside the same
// frames written with send() straight to the same kind of reader. Round trip: Send of "ping"
// answered with "ok" by a second manager on the same loop, over TCP and over TLS, p50 and p99.
// RTP packets: one 10 ms packet at a time from a link's out pipe to the in pipe of the link at the
// other end (each end on a socket loop of its own, as client and server), over TCP and over TLS,
// beside the same frames written with send() and read with recv() by a thread; per packet the
// time until it has arrived and the process's CPU time ("cpu_per_packet_us", every thread).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "links/json_msg/common_msgs.h"
#include "links/json_tcp/json_tcp_manager.h"
#include "links/packet_pipe_manager.h"
#include "net/loop/net_manager.h"
#include "net/tls/tls_settings.h"
#include "support/temp_folder.h"
#include "test_pki.h"

namespace {

using namespace Network;
using namespace std::chrono_literals;

constexpr size_t kPayload = 200;
constexpr size_t kFrame = kPayload + kBinaryFrameHeaderSize;
// Frames per round: the socket queue stays below the link's drain limit.
constexpr size_t kBatch = 400;

// A socket listening on a free loopback port, and that port's address.
int ListenOnLoopback(sockaddr_in& address) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  listen(listener, 1);
  socklen_t length = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  return listener;
}

// Accepts one connection on loopback and counts the bytes it reads until the end.
class CountingReader {
 public:
  CountingReader() {
    sockaddr_in address{};
    _listener = ListenOnLoopback(address);
    _address = SockAddr(address);
    _thread = std::thread([this] {
      const int fd = accept(_listener, nullptr, nullptr);
      std::vector<char> buffer(1 << 16);
      for (ssize_t n; fd >= 0 && (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;) _bytes += static_cast<size_t>(n);
      if (fd >= 0) close(fd);
    });
  }
  ~CountingReader() {
    shutdown(_listener, SHUT_RDWR);
    close(_listener);
    _thread.join();
  }
  const SockAddr& Address() const { return _address; }
  void WaitFor(size_t bytes) const {
    while (_bytes.load() < bytes) std::this_thread::yield();
  }

 private:
  int _listener = -1;
  SockAddr _address;
  std::atomic<size_t> _bytes{0};
  std::thread _thread;
};

// Answers every "ping" with "ok"; keeps the link it accepted.
class PingAnswer final : public IJsonTcpReceiver {
 public:
  void OnIncomingConnect(const JsonTcpConnectPtr& connect) override {
    accepted = connect;
    connected = true;
  }
  void OnConnected(const JsonTcpConnectPtr&) override { connected = true; }
  void OnDisconnected(const JsonTcpConnectPtr&) override {}
  void OnMessage(const JsonTcpConnectPtr& connect, const JsonMsgPtr& message) override {
    if (message->GetType() == JsonMsgPing::kType) {
      ErrInfo posted = connect->Post(JsonMsgOk(message->GetMsgId()));
      posted.MarkHandled();
    }
  }
  void OnError(const JsonTcpConnectPtr&, ErrInfo error) override { error.MarkHandled(); }
  std::atomic<bool> connected{false};
  JsonTcpConnectPtr accepted;  // written before `connected`
};

void BM_LinkBinaryFrames200B(benchmark::State& state) {
  NetManager loop(L"Bench", true, false);
  PacketPipeManager pipes;
  PingAnswer receiver;
  auto manager = JsonTcpManager::Create(ComponentInfo{L"Bench"}, 0, loop, nullptr);
  JsonTcpManagerParams params;
  params.Receiver = &receiver;
  (void)manager->Init(params);
  CountingReader reader;
  JsonTcpConnectPtr link;
  ErrInfo made = manager->CreateClientConnect(link, SockAddr(), reader.Address(), L"reader", false, L"");
  while (made.IsOk() && !receiver.connected) std::this_thread::yield();
  link->SetOutPipe(pipes, L"bench-out");
  const int key = 0;
  std::shared_ptr<PacketPipe> pipe = pipes.RegisterReceiver(L"bench-out", &key);
  size_t sent = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kBatch; ++i) {
      PacketPtr packet = Packet::Create(kPayload);
      packet->Resize(kPayload);
      pipe->Push(packet);
    }
    sent += kBatch;
    reader.WaitFor(sent * kFrame);
  }
  state.SetItemsProcessed(static_cast<int64_t>(sent));
  state.SetBytesProcessed(static_cast<int64_t>(sent * kPayload));
  pipe->ReleaseReceiver(&key);
  link->Close();
  loop.Stop();
}
BENCHMARK(BM_LinkBinaryFrames200B)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RawSendBinaryFrames200B(benchmark::State& state) {
  CountingReader reader;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = reader.Address().GetSockAddrIn();
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  std::string frame(kFrame, '\0');
  WriteBinaryFrameHeader(reinterpret_cast<uint8_t*>(frame.data()), kPayload);
  size_t sent = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kBatch; ++i) {
      if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
        state.SkipWithError("send failed");
      }
    }
    sent += kBatch;
    reader.WaitFor(sent * kFrame);
  }
  state.SetItemsProcessed(static_cast<int64_t>(sent));
  state.SetBytesProcessed(static_cast<int64_t>(sent * kPayload));
  close(fd);
}
BENCHMARK(BM_RawSendBinaryFrames200B)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The server's certificate and key where the TLS sessions of this process look for them.
struct Pki {
  Pki() : pki(folder.Path() / "pki") {
    const fake_servers::ServerCertFiles files = pki.IssueServer("server", {"127.0.0.1"}, fake_servers::CertKind::Good);
    std::filesystem::copy_file(files.certificate, folder.Path() / "server.pem");
    std::filesystem::copy_file(files.key, folder.Path() / "server.key");
    TlsSettings settings;
    settings.CertificateFolder = folder.Path().wstring();
    settings.TrustFile = pki.CaFile().wstring();
    TlsSettings::Set(settings);
  }
  test_support::TempFolder folder{"json-tcp-bench"};
  fake_servers::TestPki pki;
};

// A client's link manager connected over loopback to a server's, each on the loop given (one loop
// may serve both): `link` is the client's end, `serverReceiver.accepted` the server's; `ok` false
// when the link could not be made.
struct LinkPair {
  LinkPair(NetManager& clientLoop, NetManager& serverLoop, bool secure)
      : server(JsonTcpManager::Create(ComponentInfo{L"Server"}, 0, serverLoop, nullptr)),
        client(JsonTcpManager::Create(ComponentInfo{L"Client"}, 0, clientLoop, nullptr)) {
    JsonTcpManagerParams params;
    params.Receiver = &serverReceiver;
    (void)server->Init(params);
    (void)server->Start();
    params.Receiver = &clientReceiver;
    (void)client->Init(params);
    ErrInfo listening = server->StartListen(SockAddr(L"127.0.0.1", 0), secure);
    ErrInfo made = client->CreateClientConnect(link, SockAddr(), server->GetListenAddress(), L"server", secure, L"");
    ok = listening.IsOk() && made.IsOk();
    while (ok && (!clientReceiver.connected || !serverReceiver.connected)) std::this_thread::yield();
  }
  void Stop() {
    client->Stop();
    server->Stop();
  }

  PingAnswer serverReceiver;
  PingAnswer clientReceiver;
  std::shared_ptr<JsonTcpManager> server;
  std::shared_ptr<JsonTcpManager> client;
  JsonTcpConnectPtr link;
  bool ok = false;
};

void BM_SendRoundTrip(benchmark::State& state) {
  const bool secure = state.range(0) != 0;
  static Pki pki;
  NetManager loop(L"Bench", true, false);
  LinkPair links(loop, loop, secure);
  if (!links.ok) {
    state.SkipWithError("no link");
    return;
  }
  const JsonTcpConnectPtr& link = links.link;
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    JsonMsgPtr reply;
    ErrInfo sent = link->Send(JsonMsgPing(), reply);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (!sent.IsOk()) state.SkipWithError("no reply");
    sent.MarkHandled();
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  links.Stop();
  loop.Stop();
}
BENCHMARK(BM_SendRoundTrip)->ArgName("tls")->Arg(0)->Arg(1)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 10 ms of 48 kHz 16-bit mono behind a 12-byte RTP header: the program's default stream.
constexpr size_t kRtpPacket = 12 + 960;

int64_t ProcessCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Counts arrivals; the waiter sleeps until they come, so that its waiting costs no CPU time.
class ArrivalCount {
 public:
  void Add() {
    _count.fetch_add(1, std::memory_order_release);
    _count.notify_one();
  }
  void WaitFor(uint64_t count) const {
    for (uint64_t now = _count.load(std::memory_order_acquire); now < count; now = _count.load(std::memory_order_acquire)) {
      _count.wait(now, std::memory_order_acquire);
    }
  }

 private:
  std::atomic<uint64_t> _count{0};
};

// Counts the packets that come out of a pipe.
class PacketCount final : public IPacketPipeReceiver {
 public:
  void OnPipePacket(PacketPtr& packet) override {
    packet.reset();
    arrivals.Add();
  }
  ArrivalCount arrivals;
};

void SetPerPacketCounters(benchmark::State& state, int64_t cpuNs, uint64_t packets) {
  state.SetItemsProcessed(static_cast<int64_t>(packets));
  state.counters["cpu_per_packet_us"] = packets == 0 ? 0.0 : static_cast<double>(cpuNs) / static_cast<double>(packets) / 1000.0;
}

void BM_LinkRtpPacket(benchmark::State& state) {
  const bool secure = state.range(0) != 0;
  if (secure) {
    static Pki pki;
  }
  NetManager clientLoop(L"Client", true, false);
  NetManager serverLoop(L"Server", true, false);
  PacketPipeManager pipes;
  LinkPair links(clientLoop, serverLoop, secure);
  if (!links.ok) {
    state.SkipWithError("no link");
    return;
  }
  links.link->SetOutPipe(pipes, L"client-out");
  links.serverReceiver.accepted->SetInPipe(pipes, L"server-in");
  const int key = 0;
  std::shared_ptr<PacketPipe> out = pipes.RegisterReceiver(L"client-out", &key);
  PacketCount received;
  std::shared_ptr<PacketPipe> in = pipes.RegisterReceiver(L"server-in", &received);
  in->AddReceiver(&received, &received);
  uint64_t sent = 0;
  const int64_t cpuStart = ProcessCpuNs();
  for (auto _ : state) {
    PacketPtr packet = Packet::Create(kRtpPacket);
    packet->Resize(kRtpPacket);
    out->Push(packet);
    received.arrivals.WaitFor(++sent);
  }
  SetPerPacketCounters(state, ProcessCpuNs() - cpuStart, sent);
  out->ReleaseReceiver(&key);
  in->ReleaseReceiver(&received);
  links.Stop();
  clientLoop.Stop();
  serverLoop.Stop();
}
BENCHMARK(BM_LinkRtpPacket)->ArgName("tls")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The reference: the same frames written with send() on one thread and read whole with recv() on another.
void BM_SocketRtpPacket(benchmark::State& state) {
  sockaddr_in address{};
  const int listener = ListenOnLoopback(address);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  const int peer = accept(listener, nullptr, nullptr);
  close(listener);
  constexpr size_t kRtpFrame = kRtpPacket + kBinaryFrameHeaderSize;
  ArrivalCount received;
  std::thread reader([&] {
    std::vector<char> frame(kRtpFrame);
    for (;;) {
      size_t have = 0;
      for (ssize_t n; have < frame.size() && (n = recv(peer, frame.data() + have, frame.size() - have, 0)) > 0;) {
        have += static_cast<size_t>(n);
      }
      if (have < frame.size()) break;
      received.Add();
    }
  });
  std::string frame(kRtpFrame, '\0');
  WriteBinaryFrameHeader(reinterpret_cast<uint8_t*>(frame.data()), kRtpPacket);
  uint64_t sent = 0;
  const int64_t cpuStart = ProcessCpuNs();
  for (auto _ : state) {
    if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
      state.SkipWithError("send failed");
      break;
    }
    received.WaitFor(++sent);
  }
  SetPerPacketCounters(state, ProcessCpuNs() - cpuStart, sent);
  shutdown(fd, SHUT_RDWR);
  reader.join();
  close(fd);
  close(peer);
}
BENCHMARK(BM_SocketRtpPacket)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
