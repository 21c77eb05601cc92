// Fair turns on one socket loop: a peer that sends without pause, faster than its data is
// handled, does not hold the loop; another socket of the same loop keeps answering at once while
// the flood runs, over plain TCP and over TLS. And the bounded turns lose nothing: the flooding
// stream arrives whole and in order, also when the peer closes right after its last bytes, which
// the loop then reads turn by turn before it reports the close.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/loop/net_manager.h"
#include "net/tcp/tcp_sock_interface.h"
#include "net/tls/tls_settings.h"
#include "support/plain_tcp.h"
#include "support/process_tls.h"
#include "support/recording_owner.h"
#include "support/stream_debug_log.h"
#include "support/stream_pattern.h"
#include "support/wait_for.h"
#include "test_pki.h"
#include "tls_context.h"

// Named: the test programs build their files in batches.
namespace fair_turns_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long the flood runs; an answer of the other socket meanwhile is prompt within kPromptAnswer.
// A loaded machine may keep a thread of the test from running now and then: a few answers in a
// hundred may be later, none by a second. A loop held by the flood answers nothing until it ends.
constexpr auto kFloodTime = 1500ms;
constexpr auto kPromptAnswer = 100ms;
constexpr auto kLatestAnswer = 1000ms;
// The flood's sends: large, so that the peer keeps the socket full.
constexpr size_t kFloodChunk = 256 * 1024;

// FNV-1a over a stream: a byte lost, repeated or moved changes it. Hashing each byte is also the
// receiving owner's work, about a nanosecond a byte, so that the peer sends faster than the loop
// handles what it reads, as a server sending large lists faster than they are parsed does.
void HashBytes(uint64_t& hash, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ULL;
}
constexpr uint64_t kHashStart = 0xcbf29ce484222325ULL;

// A peer on loopback that, once connected, sends without pause until stopped, then closes right
// after its last bytes (over TLS after its close_notify). It counts and hashes what it sent.
class FloodPeer {
 public:
  explicit FloodPeer(bool tls) {
    if (tls) {
      const fake_servers::ServerCertFiles files =
          net_test::ProcessTls::Get().Pki()->IssueServer("flood", {"127.0.0.1"}, fake_servers::CertKind::Good);
      _context = fake_servers::MakeServerContext(files.certificate, files.key);
    }
    _thread = std::thread([this] { Run(); });
  }
  ~FloodPeer() { Stop(); }

  const Network::SockAddr& Address() const { return _listener.Address(); }
  // Ends the flood and waits until the connection is closed.
  void Stop() {
    _stop.store(true);
    if (_thread.joinable()) _thread.join();
  }
  uint64_t Sent() const { return _sent; }
  uint64_t Hash() const { return _hash; }

 private:
  void Run() {
    // A receiver gone early must end the flood, not the test program.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    net_test::PlainConnection connection = _listener.Accept(5000ms);
    if (!connection.IsValid()) return;
    SSL* ssl = nullptr;
    if (_context) {
      ssl = SSL_new(_context.get());
      SSL_set_fd(ssl, connection.Fd());
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return;
      }
    }
    std::string chunk = net_test::StreamPattern(kFloodChunk);
    for (uint64_t serial = 0; !_stop.load(); ++serial) {
      // Each chunk differs from the one before, so that a chunk lost or repeated shows.
      std::memcpy(chunk.data(), &serial, sizeof serial);
      const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.data());
      const ssize_t sent = ssl != nullptr ? SSL_write(ssl, bytes, static_cast<int>(chunk.size()))
                                          : send(connection.Fd(), bytes, chunk.size(), MSG_NOSIGNAL);
      if (sent <= 0) break;
      HashBytes(_hash, bytes, static_cast<size_t>(sent));
      _sent += static_cast<uint64_t>(sent);
    }
    if (ssl != nullptr) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    connection.Close();
  }

  net_test::PlainListener _listener;
  fake_servers::SslCtxPtr _context;
  std::atomic<bool> _stop{false};
  uint64_t _sent = 0;  // the peer's thread's until joined
  uint64_t _hash = kHashStart;
  std::thread _thread;
};

// The flooded socket's owner: hashes what arrives and keeps the first end with the bytes before it.
class HashingOwner : public Network::ITcpSockManager {
 public:
  void OnConnect(Network::ITcpSock*) override {}
  void OnDataReceived(Network::ITcpSock*, const uint8_t* data, size_t size) override {
    uint64_t hash = _hash.load(std::memory_order_relaxed);
    HashBytes(hash, data, size);
    _hash.store(hash, std::memory_order_relaxed);
    _received.fetch_add(size);
  }
  void OnError(Network::ITcpSock*, ErrInfo error) override { End(std::move(error)); }
  void OnClose(Network::ITcpSock*, ErrInfo error) override { End(std::move(error)); }

  uint64_t Received() const { return _received.load(); }
  uint64_t Hash() const { return _hash.load(); }
  // The first end's text and the bytes received before it, waiting up to `timeout` for it.
  bool WaitForEnd(std::chrono::milliseconds timeout, std::wstring& text, uint64_t& bytesBefore) {
    std::unique_lock<std::mutex> lock(_mutex);
    if (!_ended.wait_for(lock, timeout, [this] { return _endCount != 0; })) return false;
    text = _endText;
    bytesBefore = _bytesBeforeEnd;
    return true;
  }

 private:
  void End(ErrInfo error) {
    error.MarkHandled();
    std::lock_guard<std::mutex> lock(_mutex);
    if (_endCount++ == 0) {
      _endText = error.GetErrorText();
      _bytesBeforeEnd = _received.load();
    }
    _ended.notify_all();
  }

  std::atomic<uint64_t> _received{0};
  std::atomic<uint64_t> _hash{kHashStart};
  std::mutex _mutex;
  std::condition_variable _ended;
  size_t _endCount = 0;
  std::wstring _endText;
  uint64_t _bytesBeforeEnd = 0;
};

struct FloodCase {
  const char* name;
  bool tls;
  // What the flooded socket's owner hears when the peer closes: its text begins so (a plain
  // socket may find the end of the data before the close is reported to it).
  const wchar_t* endText;
};

class FairTurnsTest : public ::testing::TestWithParam<FloodCase> {
 protected:
  FairTurnsTest() {
    Network::TlsSettings settings = net_test::ProcessTls::Get().Settings();
    settings.VerifyServer = true;
    Network::TlsSettings::Set(settings);
  }

  std::shared_ptr<Network::ITcpSock> Open(bool tls, const Network::SockAddr& address,
                                          std::shared_ptr<Network::ITcpSockManager> owner) {
    auto socket = tls ? _loop.CreateTcpSecureSock() : _loop.CreateTcpSock();
    Network::TcpSockParams params;
    params.RemoteAddr = address;
    params.Owner = owner;
    ErrInfo opened = socket->Open(params);
    EXPECT_TRUE(opened.IsOk()) << opened.GetText().c_str();
    return socket;
  }

  net_test::ScopedStreamDebugLog _log;
  Network::NetManager _loop{L"FairTurns", true, false};
};

TEST_P(FairTurnsTest, AFloodingPeerLeavesTheOtherSocketsOfTheLoopPromptAndLosesNothingAtItsClose) {
  const FloodCase& c = GetParam();

  // The other socket of the loop: a plain link whose owner echoes every byte.
  net_test::PlainListener echoListener;
  auto echoOwner = std::make_shared<net_test::RecordingOwner>();
  echoOwner->SetOnData([](Network::ITcpSock* socket, const uint8_t* data, size_t size) {
    ErrInfo sent = socket->Send(data, size);
    sent.MarkHandled();
  });
  auto echoSocket = Open(false, echoListener.Address(), echoOwner);
  net_test::PlainConnection echoPeer = echoListener.Accept();
  ASSERT_TRUE(echoPeer.IsValid());
  // Each request leaves at once, not behind the acknowledgement of the answer before.
  const int noDelay = 1;
  setsockopt(echoPeer.Fd(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  ASSERT_TRUE(echoOwner->WaitForConnect(5000ms));

  FloodPeer flood(c.tls);
  auto floodOwner = std::make_shared<HashingOwner>();
  auto floodSocket = Open(c.tls, flood.Address(), floodOwner);
  ASSERT_TRUE(test_support::WaitFor([&] { return floodOwner->Received() >= (1u << 20); }, 10s))
      << "the flood did not start";

  // Request and answer on the other socket for as long as the flood runs.
  size_t answers = 0;
  size_t late = 0;
  Clock::duration slowest{};
  const auto floodEnd = Clock::now() + kFloodTime;
  for (uint32_t n = 0; Clock::now() < floodEnd; ++n) {
    const std::string request = "ping" + std::to_string(n % 10000 + 10000);
    const auto asked = Clock::now();
    ASSERT_TRUE(echoPeer.SendAll(request));
    const std::string answer = echoPeer.Read(request.size(), 5000ms);
    const Clock::duration took = Clock::now() - asked;
    slowest = std::max(slowest, took);
    if (took >= kPromptAnswer) ++late;
    if (answer != request) break;
    ++answers;
  }
  const uint64_t floodedDuringAnswers = floodOwner->Received();
  flood.Stop();

  std::wstring endText;
  uint64_t bytesBeforeEnd = 0;
  ASSERT_TRUE(floodOwner->WaitForEnd(30000ms, endText, bytesBeforeEnd)) << "the peer's close was not reported";
  std::printf("%s: %zu answers during the flood, %zu late, slowest %lld us; %llu bytes flooded, %llu in all\n",
              c.name, answers, late, static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count()),
              static_cast<unsigned long long>(floodedDuringAnswers), static_cast<unsigned long long>(flood.Sent()));
  EXPECT_GT(answers, 100u);
  EXPECT_LE(late * 100, answers) << "answers waited for the flood";
  EXPECT_LT(slowest, kLatestAnswer) << "an answer waited for the flood";
  EXPECT_EQ(endText.rfind(c.endText, 0), 0u) << endText.c_str();
  EXPECT_EQ(bytesBeforeEnd, flood.Sent()) << "the close came before the last bytes";
  EXPECT_EQ(floodOwner->Received(), flood.Sent());
  EXPECT_EQ(floodOwner->Hash(), flood.Hash()) << "the stream arrived changed";
  floodSocket->Close();
  echoSocket->Close();
}

INSTANTIATE_TEST_SUITE_P(Transports, FairTurnsTest,
                         ::testing::Values(FloodCase{"tcp", false, L"TCP socket disconnected"},
                                           FloodCase{"tls", true, L"TLS session closed by peer"}),
                         [](const ::testing::TestParamInfo<FloodCase>& param) { return std::string(param.param.name); });

}  // namespace fair_turns_test
