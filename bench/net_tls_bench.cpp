// The TLS socket beside the TLS library alone, in the same run. Throughput: MB/s of 8 KiB packets
// sent through a TcpSecureSock to an OpenSSL reader over loopback, beside a client and a server
// session pumping the same packets through memory buffers in one thread (no sockets, no loop).
// Handshake: the time from Open to OnConnect against an OpenSSL server, p50 and p99.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "net/loop/net_manager.h"
#include "net/tls/tcp_secure_sock.h"
#include "net/tls/tls_settings.h"
#include "support/temp_folder.h"
#include "test_pki.h"
#include "tls_context.h"

namespace {

using namespace Network;
using namespace std::chrono_literals;

// Times TLS traffic through a TcpSecureSock against a live OpenSSL peer, then the same record work
// with the library alone. Each benchmark reaches the shared Pki before its timed loop, which makes
// the certificates and installs the process's TLS settings. The socket benchmarks then set up a
// SinkServer and a NetManager loop, and Connect blocks on a ConnectWaiter until OnConnect arrives.
// Packets go from Send to the server thread, which adds to an atomic byte count that the sender
// polls. The server handles one connection at a time, so a socket must close before the next can
// get through its handshake.
constexpr size_t kPacket = 8192;
constexpr size_t kBytes = size_t{64} << 20;
constexpr int kHandshakes = 200;

// A run-time CA and a certificate for 127.0.0.1, trusted by the sockets of this process.
struct Pki {
  Pki() : pki(folder.Path()) {
    files = pki.IssueServer("server", {"127.0.0.1"}, fake_servers::CertKind::Good);
    TlsSettings settings;
    settings.CertificateFolder = folder.Path().wstring();
    settings.TrustFile = pki.CaFile().wstring();
    TlsSettings::Set(settings);
  }
  // Declared before pki, whose constructor takes this folder's path: members are initialized in
  // declaration order, whatever the initializer list says.
  test_support::TempFolder folder{"tls-bench"};
  fake_servers::TestPki pki;
  fake_servers::ServerCertFiles files;
};

// The local static is built once, on the first call. Each benchmark makes that call before its
// timed loop, so issuing certificates stays out of the figures.
Pki& SharedPki() {
  static Pki pki;
  return pki;
}

// An OpenSSL server on loopback: each connection is read to its end, its byte count published.
class SinkServer {
 public:
  SinkServer() : _context(fake_servers::MakeServerContext(SharedPki().files.certificate, SharedPki().files.key)) {
    _listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is still zero here, so the kernel picks a free one; getsockname reads it back as
    // the address the clients connect to.
    bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(_listener, 16);
    getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
    _address = SockAddr(address);
    // Started last, because Run uses the context and the listening descriptor at once.
    _thread = std::thread([this] { Run(); });
  }
  ~SinkServer() {
    // On Linux, shutting down a listening socket makes a blocked accept4 fail, which ends Run. The
    // descriptor is closed after the join, so its number can't be reused while the thread may
    // still call accept4 on it.
    shutdown(_listener, SHUT_RDWR);
    _thread.join();
    close(_listener);
  }
  const SockAddr& Address() const { return _address; }
  std::atomic<uint64_t> bytes{0};

 private:
  void Run() {
    // OpenSSL writes without MSG_NOSIGNAL (session tickets to a client that already left): the
    // signal stays pending on this thread instead of ending the run.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
      const int fd = accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      SSL* ssl = SSL_new(_context.get());
      SSL_set_fd(ssl, fd);
      // Whole socket reads instead of a header and a body read per record.
      SSL_set_read_ahead(ssl, 1);
      if (SSL_accept(ssl) == 1) {
        std::vector<char> buffer(65536);
        int received = 0;
        // A result of zero or less, from the peer's close or an error, ends this connection and
        // lets the thread accept the next one.
        while ((received = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()))) > 0) {
          bytes.fetch_add(static_cast<uint64_t>(received));
        }
      }
      // SSL_set_fd leaves the descriptor with the caller, so SSL_free doesn't close it and the
      // separate close is needed.
      SSL_free(ssl);
      close(fd);
    }
  }

  fake_servers::SslCtxPtr _context;
  int _listener = -1;
  SockAddr _address;
  std::thread _thread;
};

// Turns the connection callback into a blocking wait for one connection. The flag is never reset,
// so each Connect needs a new instance. It is set and tested under the mutex, so an OnConnect that
// comes before Wait isn't lost. An error doesn't wake the waiter: without OnConnect, Wait returns
// false after 5 s.
class ConnectWaiter : public ITcpSockManager {
 public:
  void OnConnect(ITcpSock*) override {
    std::lock_guard<std::mutex> lock(_mutex);
    _connected = true;
    _changed.notify_all();
  }
  void OnDataReceived(ITcpSock*, const uint8_t*, size_t) override {}
  void OnError(ITcpSock*, ErrInfo error) override { error.MarkHandled(); }
  bool Wait() {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, 5s, [this] { return _connected; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  bool _connected = false;
};

std::shared_ptr<ITcpSock> Connect(NetManager& loop, const SockAddr& address,
                                  const std::shared_ptr<ConnectWaiter>& owner) {
  auto socket = loop.CreateTcpSecureSock();
  TcpSockParams params;
  params.RemoteAddr = address;
  params.Owner = owner;
  ErrInfo opened = socket->Open(params);
  opened.MarkHandled();
  return owner->Wait() ? socket : nullptr;
}

void BM_TlsSockThroughput8KiB(benchmark::State& state) {
  // Declared before the loop, so the TLS settings are in place before a socket opens, and the
  // server is destroyed after the loop.
  SinkServer server;
  NetManager loop(L"Bench", true, false);
  std::vector<SharedPacketPtr> packets;
  for (int i = 0; i < 64; ++i) {
    SharedPacketPtr packet = Packet::Create(kPacket);
    packet->Resize(kPacket);
    packets.push_back(packet);
  }
  for (auto _ : state) {
    // The previous round waited for its full 64 MiB, so none of its bytes can be added after this
    // reset.
    server.bytes = 0;
    auto owner = std::make_shared<ConnectWaiter>();
    auto socket = Connect(loop, server.Address(), owner);
    if (!socket) {
      state.SkipWithError("no TLS connection");
      return;
    }
    for (size_t sent = 0; sent < kBytes; sent += kPacket) {
      // A round sends 64 MiB / 8 KiB = 8192 packets by cycling through the 64 prepared ones, 128
      // times each; at sent = 65 * 8192 the index is 65 % 64 = 1.
      ErrInfo result = socket->Send(packets[(sent / kPacket) % packets.size()]);
      result.MarkHandled();
    }
    while (server.bytes.load() < kBytes) std::this_thread::sleep_for(100us);
    socket->Close();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
// Wall-clock time is used because the server's share of the work runs on another thread, which
// this thread's CPU time would miss.
BENCHMARK(BM_TlsSockThroughput8KiB)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Moves what one session wrote into the other's input.
void Pump(SSL* from, SSL* to) {
  char buffer[65536];
  int read = 0;
  while ((read = BIO_read(SSL_get_wbio(from), buffer, sizeof(buffer))) > 0) BIO_write(SSL_get_rbio(to), buffer, read);
}

void BM_BareMemoryBioThroughput8KiB(benchmark::State& state) {
  fake_servers::SslCtxPtr serverContext =
      fake_servers::MakeServerContext(SharedPki().files.certificate, SharedPki().files.key);
  fake_servers::SslCtxPtr clientContext = fake_servers::MakeClientContext(SharedPki().pki.CaFile());
  std::vector<char> packet(kPacket, 'x');
  std::vector<char> buffer(65536);
  for (auto _ : state) {
    SSL* client = SSL_new(clientContext.get());
    SSL* server = SSL_new(serverContext.get());
    // SSL_set_bio takes ownership of both BIOs, read side first, so SSL_free releases them. An
    // empty memory BIO asks for a retry instead of reporting end of file, so a session that runs
    // out of input can go on after the next Pump.
    SSL_set_bio(client, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_bio(server, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);
    // Neither side can finish alone, so each step is followed by a transfer. A TLS 1.3 handshake
    // can settle in two rounds: the hellos and the server's flight, then the client's Finished.
    while (!SSL_is_init_finished(client) || !SSL_is_init_finished(server)) {
      SSL_do_handshake(client);
      Pump(client, server);
      SSL_do_handshake(server);
      Pump(server, client);
    }
    uint64_t received = 0;
    for (size_t sent = 0; sent < kBytes; sent += kPacket) {
      SSL_write(client, packet.data(), static_cast<int>(packet.size()));
      Pump(client, server);
      // Reads until no complete record is left, so the memory BIOs hold about one packet instead
      // of growing toward 64 MiB.
      int read = 0;
      while ((read = SSL_read(server, buffer.data(), static_cast<int>(buffer.size()))) > 0) received += read;
    }
    benchmark::DoNotOptimize(received);
    SSL_free(client);
    SSL_free(server);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_BareMemoryBioThroughput8KiB)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TlsSockHandshake(benchmark::State& state) {
  SinkServer server;
  NetManager loop(L"Bench", true, false);
  std::vector<double> micros;
  for (auto _ : state) {
    for (int i = 0; i < kHandshakes; ++i) {
      auto owner = std::make_shared<ConnectWaiter>();
      const auto start = std::chrono::steady_clock::now();
      auto socket = Connect(loop, server.Address(), owner);
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      if (socket) socket->Close();
    }
  }
  std::sort(micros.begin(), micros.end());
  // The sort makes an index a percentile: with 200 samples, p50 is element 100 and p99 is element
  // 200 * 99 / 100 = 198, the second largest.
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_TlsSockHandshake)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
