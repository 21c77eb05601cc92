// Server A, the active one, sends a large "conversations-list" (about 190 KB) 40 or 100 times a
// second, or back to back as fast as the ingest takes them, and never reads what it is sent;
// server B shares the ingest's socket loop with it. The ingest brain with its real links client,
// over plain TCP and TLS: B's links stay up all along, B's messages are handled as promptly as
// without the flood, memory does not grow with the flood and the ingest stops at once. A "setup"
// that A sends in the middle of a paced flood is refused (and logged) at once; behind lists sent
// back to back it waits, as A's own stream does, for the lists before it. A is played by a socket
// of the test (the fake servers would keep every list they send); B is the fake server pair's.

#include <openssl/ssl.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_server_pair.h"
#include "foundation/debug_log/debug_log_access.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/records/ingest_state_info.h"
#include "link_framing.h"
#include "message_templates.h"
#include "storage/typed_value.h"
#include "support/connection_info_file.h"
#include "support/plain_server.h"
#include "support/counting_debug_log.h"
#include "support/peak_memory.h"
#include "support/process_tls.h"
#include "support/product_catalogue_samples.h"
#include "support/temp_folder.h"
#include "support/test_brain_params.h"
#include "support/wait_for.h"
#include "test_pki.h"
#include "tls_context.h"

// Named: the test programs build their files in batches.
namespace list_flood_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using fake_servers::ServerId;
using QorIngest::IngestStateInfo;

// The test's time line: a message from B every round, A's "setup" in the round named.
constexpr auto kRound = 1250ms;
constexpr int kRounds = 18;
constexpr int kSetupRound = 9;
// How long a message may take from a server's send to the ingest's refusal line. Behind a backlog
// of A's lists (sent back to back, some 300 a second, or on a machine too slow for the pace) B's
// message may also wait for the brain to finish a batch of A's lists, and A's "setup" for the
// lists before it in A's stream: there the bound is only that they come, well before a link's
// time-out.
constexpr auto kPromptHandling = 100ms;
constexpr auto kHandlingBehindABacklog = 1000ms;
// The refusal lines of one message type come at most about once a second: a round never sends its
// message sooner than this after the last line, or its line would be left out.
constexpr auto kRefusalLineInterval = 1100ms;
constexpr size_t kListBytes = 190 * 1024;

std::string Frame(const nlohmann::json& message) {
  const fake_servers::Bytes frame = fake_servers::EncodeJsonFrame(message);
  return std::string(frame.begin(), frame.end());
}

// A valid "conversations-list" of about kListBytes: the catalogue's sample conversation, repeated
// under ids of its own.
std::string LargeConversationsList() {
  std::string_view sample;
  for (const test_support::CatalogueSample& s : test_support::kCatalogueSamples) {
    if (s.type == "conversations-list") sample = s.text;
  }
  nlohmann::json list = nlohmann::json::parse(sample);
  const nlohmann::json conversation = list["Conversations"][0];
  list["Conversations"] = nlohmann::json::array();
  for (int i = 0; list.dump().size() < kListBytes; ++i) {
    nlohmann::json next = conversation;
    next["ConnectionId"] = "c-" + std::to_string(i);
    list["Conversations"].push_back(std::move(next));
  }
  return Frame(list);
}

// Server A: one link on 127.0.0.1, plain or TLS, that sends the list at a set rate, as far as the
// ingest takes it, and never reads after its handshake. Frames given to SendBetween go out
// between two lists.
class FloodingServer {
 public:
  explicit FloodingServer(bool tls) {
    if (tls) {
      const auto files =
          net_test::ProcessTls::Get().Pki()->IssueServer("server-a", {"127.0.0.1"}, fake_servers::CertKind::Good);
      _context = fake_servers::MakeServerContext(files.certificate, files.key);
    }
    _listen = ingest_test::ListenOnLoopback(_port);
  }
  ~FloodingServer() {
    Stop();
    if (_ssl != nullptr) SSL_free(_ssl);
    if (_link >= 0) close(_link);
    if (_listen >= 0) close(_listen);
  }
  FloodingServer(const FloodingServer&) = delete;
  FloodingServer& operator=(const FloodingServer&) = delete;

  uint16_t Port() const { return _port; }

  // Takes the ingest's link (and completes the handshake).
  bool Accept(std::chrono::milliseconds timeout) {
    _link = ingest_test::AcceptWithin(_listen, timeout);
    if (_link < 0) return false;
    if (!_context) return true;
    _ssl = SSL_new(_context.get());
    SSL_set_fd(_ssl, _link);
    return SSL_accept(_ssl) == 1;
  }

  void StartFlood(std::string list, int perSecond) {
    _thread = std::thread([this, list = std::move(list), perSecond] { Flood(list, perSecond); });
  }
  // Sends `frame` after the list being sent; the moment its last byte went to the system.
  std::optional<Clock::time_point> SendBetween(std::string frame) {
    std::unique_lock<std::mutex> lock(_mutex);
    _between = std::move(frame);
    _sentBetween.reset();
    _changed.wait_for(lock, 10s, [this] { return _sentBetween.has_value() || _stop.load(); });
    return _sentBetween;
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _stop.store(true);
    }
    _changed.notify_all();
    if (_thread.joinable()) _thread.join();
  }
  size_t ListsSent() const { return _lists.load(); }

 private:
  bool SendAll(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size() && !_stop.load()) {
      const ssize_t n = _ssl != nullptr ? SSL_write(_ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                                        : send(_link, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return sent == bytes.size();
  }

  void Flood(const std::string& list, int perSecond) {
    // The ingest going away must end the flood, not the test program.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A send that the ingest does not take for a while ends it too.
    timeval most{2, 0};
    setsockopt(_link, SOL_SOCKET, SO_SNDTIMEO, &most, sizeof(most));
    // 0 a second: back to back.
    const auto period = std::chrono::microseconds(perSecond > 0 ? 1000000 / perSecond : 0);
    for (auto next = Clock::now(); !_stop.load(); next += period) {
      if (!SendAll(list)) return;
      _lists.fetch_add(1);
      std::unique_lock<std::mutex> lock(_mutex);
      if (!_between.empty()) {
        const bool sent = SendAll(_between);
        _between.clear();
        if (sent) _sentBetween = Clock::now();
        _changed.notify_all();
      }
      // Real time: the flood's rate. A flood behind its time line goes on at once, without a burst.
      next = std::max(next, Clock::now() - period);
      _changed.wait_until(lock, next + period, [this] { return _stop.load() || !_between.empty(); });
    }
  }

  fake_servers::SslCtxPtr _context;
  SSL* _ssl = nullptr;
  int _listen = -1;
  int _link = -1;
  uint16_t _port = 0;
  std::thread _thread;
  std::atomic<bool> _stop{false};
  std::atomic<size_t> _lists{0};
  std::mutex _mutex;
  std::condition_variable _changed;
  std::string _between;                         // under _mutex
  std::optional<Clock::time_point> _sentBetween;  // under _mutex
};

// The process's debug log during the test: keeps the lines as the counting log does, and the
// moment each refusal line was written, so that a delay is measured to the ingest's line rather
// than to when the test's thread runs again.
class RefusalTimesLog : public CountingDebugLog {
 public:
  using CountingDebugLog::Write;
  void Write(std::wstring&& text, int level) override {
    Stamp(text);
    CountingDebugLog::Write(std::move(text), level);
  }
  void Write(std::wstring_view text, int level) override {
    Stamp(text);
    CountingDebugLog::Write(text, level);
  }

  // When the `n`-th (from 1) refusal line holding `part` was written, waiting up to `timeout`.
  std::optional<Clock::time_point> WaitForRefusal(std::wstring_view part, size_t n, std::chrono::milliseconds timeout) {
    if (!WaitForContaining(part, n, timeout)) return std::nullopt;
    std::lock_guard<std::mutex> lock(_stampsMutex);
    for (const auto& [text, at] : _refusals) {
      if (text.find(part) != std::wstring::npos && --n == 0) return at;
    }
    return std::nullopt;
  }

 private:
  void Stamp(std::wstring_view text) {
    if (text.find(L": refused") == std::wstring_view::npos) return;
    std::lock_guard<std::mutex> lock(_stampsMutex);
    _refusals.emplace_back(std::wstring(text), Clock::now());
  }

  std::mutex _stampsMutex;
  std::vector<std::pair<std::wstring, Clock::time_point>> _refusals;
};

struct ScopedRefusalTimesLog {
  ScopedRefusalTimesLog() {
    SetEnvironmentDebugLogProvider([log = log] { return std::shared_ptr<IDebugLog>(log); });
  }
  ~ScopedRefusalTimesLog() { SetEnvironmentDebugLogProvider(nullptr); }
  ScopedRefusalTimesLog(const ScopedRefusalTimesLog&) = delete;
  ScopedRefusalTimesLog& operator=(const ScopedRefusalTimesLog&) = delete;

  std::shared_ptr<RefusalTimesLog> log = std::make_shared<RefusalTimesLog>();
};

// The ingest's end of A's link: the process's own socket whose peer is A's port on 127.0.0.1.
int IngestEndOf(uint16_t port) {
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) continue;
    if (ntohs(peer.sin_port) == port && peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) return fd;
  }
  return -1;
}

// Whether A's stream holds more than a list that the ingest has not read yet: a message sent now
// waits behind A's own backlog, which the machine was too slow to keep down.
bool ABacklog(int ingestEnd) {
  int unread = 0;
  return ioctl(ingestEnd, FIONREAD, &unread) == 0 && static_cast<size_t>(unread) > kListBytes;
}

struct FloodCase {
  const char* name;
  bool tls;
  int listsPerSecond;  // 0: back to back
};

class ListFloodTest : public ::testing::TestWithParam<FloodCase> {
 protected:
  ~ListFloodTest() override {
    if (_brain != nullptr) {
      _brain->Stop();
      _brain->Deinit();
    }
  }

  IngestStateInfo State() {
    std::shared_ptr<const QorIngest::IngestStateInfoValue> value;
    _brain->DoVoidFuncSync([&] {
      value = Storage::GetTypedValue<QorIngest::IngestStateInfoValue>(*_brain->GetKeyStorage(), L"IngestStateInfo");
    });
    return value != nullptr ? value->GetRecord() : IngestStateInfo{};
  }

  test_support::TempFolder _temp{"list-flood"};
  ScopedRefusalTimesLog _log;
  std::unique_ptr<QorIngest::IngestBrain> _brain;
};

bool LinksUp(const IngestStateInfo& state) {
  return state.ConnectionStateA0 == ConnectionState::Connected &&
         state.ConnectionStateB0 == ConnectionState::Connected &&
         state.ConnectionStateB1 == ConnectionState::Connected && state.ActiveServer == Redundancy::ServerId::A;
}

TEST_P(ListFloodTest, BStaysUpAndPromptAndARefusedSetupIsLoggedAtOnceWhileAFloodsLists) {
  const FloodCase& c = GetParam();
  if (c.tls) Network::TlsSettings::Set(net_test::ProcessTls::Get().Settings());

  FloodingServer serverA(c.tls);
  fake_servers::PairOptions options;
  options.a = {{"127.0.0.2"}, 0, c.tls, fake_servers::CertKind::Good, {}, false};
  options.b = {{"127.0.0.3", "127.0.0.4"}, 0, c.tls};
  if (c.tls) options.pki = net_test::ProcessTls::Get().Pki();
  fake_servers::FakeServerPair pair(options);
  pair.Start();
  ingest_test::WriteConnectionInfoFile(_temp.Path(), {.serverA1 = "127.0.0.1",
                                                      .portA = serverA.Port(),
                                                      .serverB1 = "127.0.0.3",
                                                      .serverB2 = "127.0.0.4",
                                                      .portB = pair.Port(ServerId::B),
                                                      .secure = c.tls});
  _brain = std::make_unique<QorIngest::IngestBrain>(ingest_test::TestBrainParams(_temp.Path()));
  ASSERT_TRUE(_brain->Init().IsOk());
  ASSERT_TRUE(_brain->Start().IsOk());
  ASSERT_TRUE(serverA.Accept(30s)) << "the ingest did not connect to A";
  ASSERT_TRUE(test_support::WaitFor([&] { return LinksUp(State()); }, 30s)) << "the links did not come up";
  ASSERT_TRUE(pair.WaitForOpenLinks(ServerId::B, 2, 10s));
  const int ingestEnd = IngestEndOf(serverA.Port());
  ASSERT_GE(ingestEnd, 0) << "the ingest's end of A's link was not found";

  const long before = test_support::ResidentKilobytes();
  long largest = before;
  serverA.StartFlood(LargeConversationsList(), c.listsPerSecond);

  // A "connect" with a gain out of range is refused whoever sends it, with a line at once: B's
  // messages and A's "setup" are timed from their send to their line.
  nlohmann::json refusedConnect = fake_servers::MakeServerMessage("connect", ServerId::B, pair.Offer());
  refusedConnect.update({{"max-chans", 1}, {"gain-in-0", 1000.0}});
  nlohmann::json refusedSetup = fake_servers::MakeServerMessage("setup", ServerId::A, pair.Offer());
  refusedSetup.update({{"max-chans", 1}, {"gain-in-0", 1000.0}, {"msg_id", 777}});
  // The slowest of B's messages sent while A's stream was read up to its last list, and of those
  // sent behind a backlog of A's (on a machine too slow for the flood).
  Clock::duration slowestB{};
  Clock::duration slowestBBehind{};
  size_t bHandled = 0;
  size_t bBehind = 0;
  std::optional<Clock::duration> setupDelay;
  bool setupBehind = false;
  bool bLinksStayedUp = true;
  const auto start = Clock::now();
  Clock::time_point lastRefusal = start;
  for (int round = 0; round < kRounds; ++round) {
    // Real time: the flood runs for the rounds' time; each round's messages come one round apart,
    // more than the refusal line's second.
    std::this_thread::sleep_until(std::max(start + round * kRound, lastRefusal + kRefusalLineInterval));
    if (round == kSetupRound) {
      setupBehind = ABacklog(ingestEnd);
      const std::optional<Clock::time_point> sent = serverA.SendBetween(Frame(refusedSetup));
      ASSERT_TRUE(sent.has_value()) << "A could not send its setup";
      if (auto logged = _log.log->WaitForRefusal(L"setup from server A: gain-in-0 1000", 1, 3s)) {
        setupDelay = *logged - *sent;
        lastRefusal = *logged;
      }
    }
    const bool behind = ABacklog(ingestEnd);
    const auto sentB = Clock::now();
    pair.Post(ServerId::B, refusedConnect, 0);
    if (auto logged = _log.log->WaitForRefusal(L"connect from server B: gain-in-0 1000", bHandled + 1, 3s)) {
      ++bHandled;
      Clock::duration& slowest = behind ? slowestBBehind : slowestB;
      slowest = std::max(slowest, *logged - sentB);
      lastRefusal = *logged;
    }
    bBehind += behind ? 1 : 0;
    const IngestStateInfo state = State();
    if (state.ConnectionStateB0 != ConnectionState::Connected || state.ConnectionStateB1 != ConnectionState::Connected) {
      bLinksStayedUp = false;
    }
    largest = std::max(largest, test_support::ResidentKilobytes());
  }
  const size_t bLinksAtEnd = pair.OpenLinks(ServerId::B);
  size_t bLinksClosed = 0;
  for (const fake_servers::LinkRecord& record : pair.Records(ServerId::B)) {
    if (record.kind == fake_servers::LinkRecord::Kind::Closed) ++bLinksClosed;
  }
  serverA.Stop();
  const size_t lists = serverA.ListsSent();
  const double floodSeconds = std::chrono::duration<double>(Clock::now() - start).count();

  const auto stopStart = Clock::now();
  _brain->Stop();
  _brain->Deinit();
  _brain.reset();
  const auto stopTime = Clock::now() - stopStart;

  const auto ms = [](Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  std::printf(
      "%s: %zu lists (%.1f a second) in %.1f s; B's links %s, B's messages handled %zu of %d, slowest %lld ms "
      "(%zu sent behind a backlog of A's, slowest %lld ms); A's refused setup logged after %lld ms%s; memory growth "
      "%ld KiB; stop %lld ms\n",
      c.name, lists, lists / floodSeconds, floodSeconds, bLinksStayedUp ? "stayed up" : "went down", bHandled, kRounds,
      ms(slowestB), bBehind, ms(slowestBBehind), setupDelay ? ms(*setupDelay) : -1LL,
      setupBehind ? " (sent behind a backlog of A's)" : "", largest - before, ms(stopTime));
  // The flood was one: at least 10 lists a second.
  EXPECT_GE(lists, static_cast<size_t>(10 * floodSeconds));
  EXPECT_TRUE(bLinksStayedUp);
  EXPECT_EQ(bLinksAtEnd, 2u);
  EXPECT_EQ(bLinksClosed, 0u);
  EXPECT_EQ(bHandled, static_cast<size_t>(kRounds));
  // A message sent while A's stream is read up to its last list is handled at once; one sent
  // behind a backlog of A's (lists back to back, or a machine too slow for the pace) waits at most
  // for the brain's batch of A's lists, or, A's own setup, for the lists ahead of it in A's stream.
  const auto prompt = c.listsPerSecond > 0 ? kPromptHandling : kHandlingBehindABacklog;
  EXPECT_LT(slowestB, prompt);
  EXPECT_LT(slowestBBehind, kHandlingBehindABacklog);
  ASSERT_TRUE(setupDelay.has_value()) << "A's refused setup was not logged";
  EXPECT_LT(*setupDelay, setupBehind ? kHandlingBehindABacklog : prompt);
  EXPECT_LT(largest - before, 64 * 1024);
  EXPECT_LT(stopTime, 2000ms);
}

INSTANTIATE_TEST_SUITE_P(Floods, ListFloodTest,
                         ::testing::Values(FloodCase{"Tcp40", false, 40}, FloodCase{"Tcp100", false, 100},
                                           FloodCase{"TcpBackToBack", false, 0}, FloodCase{"Tls40", true, 40},
                                           FloodCase{"Tls100", true, 100}, FloodCase{"TlsBackToBack", true, 0}),
                         [](const ::testing::TestParamInfo<FloodCase>& param) { return std::string(param.param.name); });

}  // namespace list_flood_test
