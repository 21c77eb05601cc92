// The TLS socket against OpenSSL peers over loopback, with a certificate authority made at run
// time: data both ways after the handshake, the server's certificate checked (unknown issuer,
// expired, wrong address, missing trust file) or, switched off, only recorded; failures that end
// the link at once with the reason, the handshake time-out, a peer's close_notify, the server role
// behind a listening socket, sends refused without hanging (and logged about once a second), and
// reconnects that leak nothing.

#include <dirent.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/time/clock.h"
#include "net/loop/net_manager.h"
#include "net/tcp/tcp_listen_sock_interface.h"
#include "net/tls/tcp_secure_sock.h"
#include "net/tls/openssl_session.h"
#include "net/tls/tls_settings.h"
#include "platform/sockets/socket_faults.h"
#include "support/manual_clock_in_place.h"
#include "support/open_descriptors.h"
#include "support/plain_tcp.h"
#include "support/process_tls.h"
#include "support/recording_owner.h"
#include "support/stream_debug_log.h"
#include "support/stream_pattern.h"
#include "support/temp_folder.h"
#include "support/test_sock.h"
#include "support/tls_peer.h"
#include "support/wait_for.h"
#include "test_pki.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;
using fake_servers::CertKind;
using net_test::PlainConnection;
using net_test::ClosesSoon;
using net_test::RecordingOwner;
using net_test::StreamPattern;
using net_test::TlsServerPeer;

using test_support::OpenDescriptors;

// Turns the loop's verbose lines on before the loop is made.
struct LoggedStream {
  explicit LoggedStream(net_test::ScopedStreamDebugLog& log) { log.Log().SetStream(L"NetManager", true); }
};

// What a test of the TLS socket works with: the loop, its verbose lines in a stream log, an owner
// that records what the sockets tell it, and the CA that issues the peers' certificates.
struct TlsSockParts {
  explicit TlsSockParts(fake_servers::TestPki& pki) : _pki(pki) {}

  fake_servers::ServerCertFiles Issue(CertKind kind) {
    return _pki.IssueServer(fake_servers::CertKindName(kind), {"127.0.0.1"}, kind);
  }

  std::shared_ptr<ITcpSock> Open(const SockAddr& address, const std::shared_ptr<RecordingOwner>& owner) {
    auto socket = _loop.CreateTcpSecureSock();
    TcpSockParams params;
    params.RemoteAddr = address;
    params.Owner = owner;
    ErrInfo opened = socket->Open(params);
    EXPECT_TRUE(opened.IsOk()) << opened.GetText().c_str();
    return socket;
  }

  // A socket listening for TLS connections on 127.0.0.1; its address in _address.
  std::shared_ptr<ITcpListenSock> Listen(const std::shared_ptr<ITcpListenSockManager>& owner) {
    auto listener = _loop.CreateTcpListenSock();
    TcpListenSockParams params;
    params.SockParams.LocalAddr = SockAddr(L"127.0.0.1", 0);
    params.SockParams.AcceptTls = true;
    params.Owner = owner;
    ErrInfo opened = listener->Open(params);
    EXPECT_TRUE(opened.IsOk()) << opened.GetText().c_str();
    _address = net_test::BoundAddress(dynamic_cast<BaseSock&>(*listener));
    return listener;
  }

  net_test::ScopedStreamDebugLog _log;
  LoggedStream _logged{_log};
  fake_servers::TestPki& _pki;
  NetManager _loop{L"Tls", true, false};
  std::shared_ptr<RecordingOwner> _owner = std::make_shared<RecordingOwner>();
  SockAddr _address;
};

// On the process's TLS files (a server certificate for 127.0.0.1 and the CA that issued it),
// servers checked.
class TlsSockTest : public ::testing::Test, protected TlsSockParts {
 protected:
  TlsSockTest() : TlsSockParts(*net_test::ProcessTls::Get().Pki()) { UseSettings(true); }

  // Whether servers are checked is read at each session; the files only at the process's first.
  static void UseSettings(bool verify) {
    TlsSettings settings = net_test::ProcessTls::Get().Settings();
    settings.VerifyServer = verify;
    TlsSettings::Set(settings);
  }
};

TEST_F(TlsSockTest, AMegabyteIsEchoedAndOnConnectComesOnlyAfterTheHandshake) {
  const auto files = Issue(CertKind::Good);
  TlsServerPeer peer(TlsServerPeer::Mode::Echo, files.certificate, files.key);
  {
    // Before the handshake completes a send is refused; a silent peer never completes it (on an
    // answering peer the loop may finish the handshake before the send is tried).
    TlsServerPeer silent(TlsServerPeer::Mode::Silent, "", "");
    auto waiting = Open(silent.Address(), std::make_shared<RecordingOwner>());
    ErrInfo early = waiting->Send(SharedPacketPtr(Packet::Create(1)));
    EXPECT_EQ(early.GetErrorText(),
              L"TCP send failure : Socket is not connected or SSL/TLS handshake is not completed yet");
    waiting->Close();
  }
  auto socket = Open(peer.Address(), _owner);
  ASSERT_TRUE(_owner->WaitForConnect(5s)) << _log.Log().Dump();
  EXPECT_EQ(socket->GetState(), TcpSockState::Connected);

  const std::string data = StreamPattern(1 << 20);
  ErrInfo sent = socket->Send(data.data(), data.size());
  ASSERT_TRUE(sent.IsOk()) << sent.GetText().c_str();
  ASSERT_TRUE(_owner->WaitForBytes(data.size(), 20s)) << _owner->Received().size();
  EXPECT_TRUE(_owner->Received() == data);
  EXPECT_EQ(dynamic_cast<TcpSecureSock&>(*socket).GetVerifyErrorBits(), 0u);
  EXPECT_TRUE(_owner->Errors().empty());
}

// Sends while the handshake is pending are refused; their line is written about once a second,
// with the count of those left out between.
class TlsSockClockTest : public test_support::ManualClockInPlace, public TlsSockTest {};

TEST_F(TlsSockClockTest, SendsRefusedBeforeTheHandshakeAreLoggedAboutOnceASecond) {
  TlsServerPeer silent(TlsServerPeer::Mode::Silent, "", "");
  auto socket = Open(silent.Address(), _owner);
  const std::wstring line = L"send failure; socket is not connected yet";
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(socket->Send(SharedPacketPtr(Packet::Create(1))).IsOk());
  EXPECT_EQ(_log.Log().CountLines(line), 1u) << _log.Log().Dump();
  clock.AdvanceMs(1000);
  EXPECT_FALSE(socket->Send(SharedPacketPtr(Packet::Create(1))).IsOk());
  EXPECT_EQ(_log.Log().CountLines(line), 2u);
  EXPECT_EQ(_log.Log().CountLines(line + L" (49 more left out)"), 1u) << _log.Log().Dump();
  socket->Close();
}

TEST_F(TlsSockTest, ACertificateThatFailsTheCheckEndsTheHandshakeAtOnceWithTheReason) {
  struct Case {
    CertKind kind;
    const wchar_t* reason;
  };
  for (const Case& c :
       {Case{CertKind::Untrusted, L"self-signed certificate"}, Case{CertKind::Expired, L"certificate has expired"},
        Case{CertKind::WrongAddress, L"IP address mismatch"}}) {
    SCOPED_TRACE(fake_servers::CertKindName(c.kind));
    const auto files = Issue(c.kind);
    TlsServerPeer peer(TlsServerPeer::Mode::Echo, files.certificate, files.key);
    auto owner = std::make_shared<RecordingOwner>();
    const auto start = std::chrono::steady_clock::now();
    auto socket = Open(peer.Address(), owner);
    ASSERT_TRUE(owner->WaitForError(10s));
    // The handshake timer would end it after 3 s, with another text.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "not left to the handshake timer";
    ASSERT_EQ(owner->Closes().size(), 1u);
    const auto errors = owner->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find(L"Hanshake failed: server certificate check failed: "), std::wstring::npos)
        << errors[0].text.c_str();
    EXPECT_NE(errors[0].text.find(c.reason), std::wstring::npos) << errors[0].text.c_str();
    EXPECT_EQ(owner->Connects(), 0u);
    EXPECT_TRUE(ClosesSoon(socket));
  }
}

TEST_F(TlsSockTest, WithTheCheckOffTheHandshakeSucceedsIsLoggedAndTheProblemsAreRecorded) {
  UseSettings(false);
  struct Case {
    CertKind kind;
    uint32_t bit;
  };
  for (const Case& c : {Case{CertKind::Untrusted, 0x2u}, Case{CertKind::Expired, 0x4u}}) {
    SCOPED_TRACE(fake_servers::CertKindName(c.kind));
    const auto files = Issue(c.kind);
    TlsServerPeer peer(TlsServerPeer::Mode::Echo, files.certificate, files.key);
    auto owner = std::make_shared<RecordingOwner>();
    auto socket = Open(peer.Address(), owner);
    ASSERT_TRUE(owner->WaitForConnect(5s)) << _log.Log().Dump();
    EXPECT_EQ(dynamic_cast<TcpSecureSock&>(*socket).GetVerifyErrorBits() & c.bit, c.bit);
    socket->Close();
  }
  EXPECT_EQ(_log.Log().CountLines(L"server certificate verification is off; \"127.0.0.1\" is not checked"), 2u);
}

TEST_F(TlsSockTest, AHandshakeChunkCarryingDataGivesOnConnectFirstThenTheData) {
  const auto files = Issue(CertKind::Good);
  TlsServerPeer peer(TlsServerPeer::Mode::GreetInFinalFlight, files.certificate, files.key);
  std::mutex orderMutex;
  std::vector<std::string> order;
  _owner->SetOnData([&](ITcpSock*, const uint8_t*, size_t) {
    std::lock_guard<std::mutex> lock(orderMutex);
    order.push_back(_owner->Connects() == 1 ? "data after connect" : "data before connect");
  });
  auto socket = Open(peer.Address(), _owner);
  // The loop hands data to the callback until the socket closes: closed before `order` goes, also
  // when an assertion fails.
  const std::shared_ptr<void> closing(nullptr, [&socket](void*) { socket->Close(); });
  ASSERT_TRUE(_owner->WaitForBytes(5, 5s)) << _log.Log().Dump();
  EXPECT_EQ(_owner->Received(), "hello");
  socket->Close();
  std::lock_guard<std::mutex> lock(orderMutex);
  EXPECT_EQ(order, std::vector<std::string>{"data after connect"});
}

TEST_F(TlsSockTest, APeersCloseNotifyDeliversItsDataThenTheClose) {
  const auto files = Issue(CertKind::Good);
  TlsServerPeer peer(TlsServerPeer::Mode::DataThenCloseNotify, files.certificate, files.key);
  auto socket = Open(peer.Address(), _owner);
  ASSERT_TRUE(_owner->WaitForClose(5s)) << _log.Log().Dump();
  EXPECT_EQ(_owner->Received(), "last words");
  EXPECT_EQ(_owner->Closes()[0].bytesBefore, 10u);
  EXPECT_EQ(_owner->Closes()[0].text, L"TLS session closed by peer");
  EXPECT_TRUE(ClosesSoon(socket));
}

// Closing a link sends what was queued, then close_notify, so that the server tells a close from
// a cut; a peer whose socket takes nothing more is not waited for and gets no close_notify behind
// the data that did not leave.
TEST_F(TlsSockTest, AnOrderlyCloseSendsCloseNotifyAfterTheDataAndNeverWaitsForAPeerThatDoesNotRead) {
  const auto files = Issue(CertKind::Good);
  {
    TlsServerPeer peer(TlsServerPeer::Mode::Echo, files.certificate, files.key);
    auto socket = Open(peer.Address(), _owner);
    ASSERT_TRUE(_owner->WaitForConnect(5s));
    ASSERT_TRUE(socket->Send("ping", 4).IsOk());
    ASSERT_TRUE(_owner->WaitForBytes(4, 5s));
    ASSERT_TRUE(socket->Send("last words", 10).IsOk());
    socket->Close();
    EXPECT_EQ(peer.WaitForEnding(5s), "close_notify");
    EXPECT_EQ(peer.Received(), "pinglast words");
  }
  TlsServerPeer peer(TlsServerPeer::Mode::Echo, files.certificate, files.key);
  auto owner = std::make_shared<RecordingOwner>();
  auto socket = Open(peer.Address(), owner);
  ASSERT_TRUE(owner->WaitForConnect(5s));
  // The client's last handshake flight may still be on its way when it counts as connected.
  test_support::WaitFor([&] { return peer.Handshakes() != 0; }, 5s);
  ASSERT_EQ(peer.Handshakes(), 1);
  // From now on the socket takes no byte, as when the peer's window is shut.
  platform::ScopedSocketFault full(platform::SocketCall::kSend, EAGAIN, platform::ScopedSocketFault::kEveryCall,
                                   dynamic_cast<BaseSock&>(*socket).GetHandle());
  ASSERT_TRUE(socket->Send("never leaves", 12).IsOk());
  const auto start = std::chrono::steady_clock::now();
  socket->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_GE(full.Hits(), 1u);
  EXPECT_EQ(peer.WaitForEnding(5s), "cut");
  EXPECT_EQ(peer.Received(), "");
}

// Anonymous suites are left out of the list whatever the security level: a peer offering only
// them meets no suite, as server and as client.
TEST_F(TlsSockTest, AHandshakeOfferingOnlyAnonymousSuitesFailsBothWays) {
  for (const TlsSessionRole role : {TlsSessionRole::Client, TlsSessionRole::Server}) {
    SSL_CTX* context = OpenSSLSessionImpl::CreateCTX(role, false, nullptr);
    ASSERT_NE(context, nullptr);
    SSL_CTX_set_security_level(context, 0);
    const STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(context);
    ASSERT_GT(sk_SSL_CIPHER_num(ciphers), 0);
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
      const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(ciphers, i);
      EXPECT_NE(SSL_CIPHER_get_auth_nid(cipher), NID_auth_null) << SSL_CIPHER_get_name(cipher);
      EXPECT_NE(SSL_CIPHER_get_cipher_nid(cipher), NID_undef) << SSL_CIPHER_get_name(cipher);
    }
    SSL_CTX_free(context);
  }

  TlsServerPeer anonymous(TlsServerPeer::Mode::AnonymousOnly, "", "");
  UseSettings(false);  // no certificate check to fail first
  auto socket = Open(anonymous.Address(), _owner);
  ASSERT_TRUE(_owner->WaitForError(5s));
  EXPECT_EQ(anonymous.Handshakes(), 0);
  EXPECT_FALSE(_owner->WaitForConnect(0ms));
}

TEST_F(TlsSockTest, ASilentServerIsDroppedAfterThreeSecondsWithoutTellingTheOwner) {
  TlsServerPeer peer(TlsServerPeer::Mode::Silent, "", "");
  const auto start = std::chrono::steady_clock::now();
  auto socket = Open(peer.Address(), _owner);
  EXPECT_TRUE(test_support::WaitFor([&] { return !socket->IsOpen(); }, 5s));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 2750ms);
  EXPECT_LE(elapsed, 4s) << "about 3 s; a sanitized build on a loaded machine comes late";
  EXPECT_TRUE(_log.Log().HasLine(L"Close() invoked after handshake timeout (3 sec) has expired"));
  EXPECT_TRUE(_owner->Closes().empty());
  EXPECT_TRUE(_owner->Errors().empty());
}

TEST_F(TlsSockTest, APlainTextPeerFailsTheLinkAtOnce) {
  TlsServerPeer peer(TlsServerPeer::Mode::PlainText, "", "");
  const auto start = std::chrono::steady_clock::now();
  auto socket = Open(peer.Address(), _owner);
  ASSERT_TRUE(_owner->WaitForError(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "at once, not at the 3 s handshake timer";
  EXPECT_EQ(_owner->Closes().size(), 1u);
  EXPECT_NE(_owner->Errors()[0].text.find(L"Hanshake failed"), std::wstring::npos);
}

TEST_F(TlsSockTest, ASendFromTheReceiveCallbackWithTheRingFullIsRefused) {
  const auto files = Issue(CertKind::Good);
  TlsServerPeer peer(TlsServerPeer::Mode::Echo, files.certificate, files.key);
  std::vector<size_t> queueLengths;
  ErrInfo overflow = ERR_INFO("test");
  bool filled = false;
  _owner->SetOnData([&](ITcpSock* socket, const uint8_t*, size_t) {
    if (filled) return;
    filled = true;
    SharedPacketPtr packet = Packet::Create(1);
    packet->Append("x", 1);
    for (size_t i = 0; i < PacketRing::kCapacity; ++i) {
      ErrInfo sent = socket->Send(packet);
      if (!sent.IsOk()) return;
      if (i < 3) queueLengths.push_back(socket->GetSendQueueLength());
    }
    overflow = socket->Send(packet);
  });
  auto socket = Open(peer.Address(), _owner);
  // The echoes reach the callback until the socket closes: closed before what it fills goes, also
  // when an assertion fails.
  const std::shared_ptr<void> closing(nullptr, [&socket](void*) { socket->Close(); });
  ASSERT_TRUE(_owner->WaitForConnect(5s));
  ASSERT_TRUE(socket->Send("go", 2).IsOk());
  ASSERT_TRUE(_owner->WaitForBytes(2 + PacketRing::kCapacity, 10s)) << _owner->Received().size();
  EXPECT_EQ(queueLengths, (std::vector<size_t>{1, 2, 3})) << "the ring counts in the queue length";
  EXPECT_EQ(overflow.GetErrorText(), L"TCP send failure : the TLS send ring is full");
  std::vector<SharedPacketPtr> tooMany(PacketRing::kCapacity + 1, SharedPacketPtr(Packet::Create(1)));
  EXPECT_FALSE(socket->Send(tooMany.data(), tooMany.size()).IsOk());
  socket->Close();
}

// With the socket loop held in a receive callback nothing empties the ring. A real-time sender on
// another thread, as the capture device's thread is, never waits for room: what does not fit is
// dropped at once and counted. A sender that may wait (a message) sleeps until the loop runs again
// and makes room. What fitted goes out once the loop runs.
TEST_F(TlsSockTest, AFullRingDropsARealTimeSendersPacketsAndHoldsOtherSendersUntilThereIsRoom) {
  const auto files = Issue(CertKind::Good);
  TlsServerPeer peer(TlsServerPeer::Mode::Echo, files.certificate, files.key);
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  // The callback's own: the loop calls it for every echo, also after an assertion has ended the test.
  const auto held = std::make_shared<std::atomic<bool>>(false);
  _owner->SetOnData([held, released](ITcpSock*, const uint8_t*, size_t) {
    if (!held->exchange(true)) released.wait();
  });
  auto socket = Open(peer.Address(), _owner);
  ASSERT_TRUE(_owner->WaitForConnect(5s));
  ASSERT_TRUE(socket->Send("go", 2).IsOk());
  ASSERT_TRUE(test_support::WaitFor([&] { return held->load(); }, 5s));

  constexpr size_t kBeyond = 10;
  SharedPacketPtr packet = Packet::Create(1);
  packet->Append("x", 1);
  auto sends = std::async(std::launch::async, [&] {
    size_t refused = 0;
    for (size_t i = 0; i < PacketRing::kCapacity + kBeyond; ++i) {
      const ErrInfo sent = socket->SendOrDrop(&packet, 1);
      if (!sent.IsOk()) ++refused;
    }
    return refused;
  });
  const bool finished = sends.wait_for(5s) == std::future_status::ready;
  auto message = std::async(std::launch::async, [&] { return socket->Send(packet); });
  const bool messageWaited = message.wait_for(200ms) == std::future_status::timeout;
  release.set_value();
  ASSERT_TRUE(finished) << "a real-time send waited for room in the ring";
  EXPECT_EQ(sends.get(), kBeyond);
  EXPECT_EQ(dynamic_cast<TcpSecureSock&>(*socket).GetRingDrops(), kBeyond);
  EXPECT_TRUE(messageWaited) << "a message did not wait for room in the ring";
  EXPECT_TRUE(message.get().IsOk());
  ASSERT_TRUE(_owner->WaitForBytes(2 + PacketRing::kCapacity + 1, 10s)) << _owner->Received().size();
  socket->Close();
}

TEST_F(TlsSockTest, ReconnectsLeakNoDescriptorsAndRegisterNoNewDataIndexes) {
  const auto files = Issue(CertKind::Good);
  TlsServerPeer peer(TlsServerPeer::Mode::Echo, files.certificate, files.key);
  const auto connectOnce = [&] {
    auto owner = std::make_shared<RecordingOwner>();
    auto socket = Open(peer.Address(), owner);
    ASSERT_TRUE(owner->WaitForConnect(5s));
    ASSERT_TRUE(socket->Send("ping", 4).IsOk());
    ASSERT_TRUE(owner->WaitForBytes(4, 5s));
    socket->Close();
  };
  connectOnce();
  const size_t descriptors = OpenDescriptors();
  const int indexBefore = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  for (int i = 0; i < 200; ++i) connectOnce();
  EXPECT_EQ(SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr), indexBefore + 1);
  // The peer closes its end of the last connection on its own thread.
  EXPECT_TRUE(test_support::WaitFor([&] { return OpenDescriptors() <= descriptors; }, 5s));
  EXPECT_LE(OpenDescriptors(), descriptors);
  EXPECT_EQ(peer.Handshakes(), 201);
}

// Owns every accepted connection with one recording owner, which echoes what it gets.
class EchoingListenOwner : public ITcpListenSockManager {
 public:
  EchoingListenOwner() {
    connections->SetOnData([](ITcpSock* socket, const uint8_t* data, size_t size) {
      ErrInfo sent = socket->Send(data, size);
      sent.MarkHandled();
    });
  }
  std::weak_ptr<ITcpSockManager> OnAccept(ITcpListenSock*, std::shared_ptr<ITcpSock> socket) override {
    std::lock_guard<std::mutex> lock(_mutex);
    _statesAtAccept.push_back(socket->GetState());
    return connections;
  }
  void OnError(ITcpListenSock*, ErrInfo error) override { error.MarkHandled(); }
  std::vector<TcpSockState> StatesAtAccept() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _statesAtAccept;
  }

  std::shared_ptr<RecordingOwner> connections = std::make_shared<RecordingOwner>();

 private:
  mutable std::mutex _mutex;
  std::vector<TcpSockState> _statesAtAccept;
};

using TlsServerRoleTest = TlsSockTest;

TEST_F(TlsServerRoleTest, AConnectionIsAcceptedOnlyAfterItsHandshakeAndServed) {
  auto owner = std::make_shared<EchoingListenOwner>();
  auto listener = Listen(owner);
  EXPECT_EQ(net_test::TlsExchange(_address, _pki.CaFile().string(), "hello over tls", 14), "hello over tls");
  EXPECT_EQ(owner->StatesAtAccept(), std::vector<TcpSockState>{TcpSockState::Connected});
  EXPECT_EQ(owner->connections->Received(), "hello over tls");
}

TEST_F(TlsServerRoleTest, AClientOfferingOnlyAnonymousSuitesIsRefused) {
  auto owner = std::make_shared<EchoingListenOwner>();
  auto listener = Listen(owner);
  EXPECT_FALSE(net_test::AnonymousHandshake(_address));
  EXPECT_TRUE(owner->StatesAtAccept().empty());
  EXPECT_EQ(net_test::TlsExchange(_address, _pki.CaFile().string(), "hello", 5), "hello");
}

TEST_F(TlsServerRoleTest, AClientThatNeverFinishesItsHandshakeIsDroppedUnheard) {
  auto owner = std::make_shared<EchoingListenOwner>();
  auto listener = Listen(owner);
  PlainConnection client = PlainConnection::Connect(_address);
  ASSERT_TRUE(client.SendAll(std::string("\x16\x03\x01", 3)));
  EXPECT_TRUE(client.WaitForPeerClose(5s));
  EXPECT_TRUE(_log.Log().HasLine(L"Close() invoked after handshake timeout (3 sec) has expired"));
  EXPECT_TRUE(owner->StatesAtAccept().empty());
}

// The trust file and the server role's files are loaded once per process, at its first TLS
// session, as the program loads them after its start: each of these tests runs in a process of
// its own, which sets other files before that session.
class TlsFilesTest : public ::testing::Test {
 protected:
  template <typename Body>
  static void InOwnProcess(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(body), ::testing::ExitedWithCode(0), "");
  }

 private:
  // Exits with 1 when the body failed, its failures written to the error output, which the
  // test's failure shows.
  template <typename Body>
  [[noreturn]] static void RunAndExit(Body& body) {
    ::testing::TestPartResultArray results;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
      body();
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
      failed = failed || results.GetTestPartResult(i).failed();
      std::cerr << results.GetTestPartResult(i) << '\n';
    }
    std::exit(failed ? 1 : 0);
  }
};

TEST_F(TlsFilesTest, AMissingTrustFileFailsEveryClientHandshakeNamingTheFile) {
  InOwnProcess([] {
    TlsSettings settings = net_test::ProcessTls::Get().Settings();
    const std::wstring missing =
        (std::filesystem::path(settings.TrustFile).parent_path() / "nowhere" / "ca.pem").wstring();
    settings.TrustFile = missing;
    TlsSettings::Set(settings);
    TlsSockParts side(*net_test::ProcessTls::Get().Pki());
    const auto files = side.Issue(CertKind::Good);
    TlsServerPeer peer(TlsServerPeer::Mode::Echo, files.certificate, files.key);
    auto socket = side.Open(peer.Address(), side._owner);
    ASSERT_TRUE(side._owner->WaitForError(2s));
    ASSERT_EQ(side._owner->Closes().size(), 1u);
    EXPECT_NE(side._owner->Errors()[0].text.find(L"TLS trust file \"" + missing + L"\" can't be loaded"),
              std::wstring::npos)
        << side._owner->Errors()[0].text.c_str();
    EXPECT_EQ(side._owner->Connects(), 0u);
  });
}

TEST_F(TlsFilesTest, WithoutTheServersFilesAcceptedConnectionsFailWhileClientLinksWork) {
  InOwnProcess([] {
    // The server role's certificate without its key.
    test_support::TempFolder certs{"tls-certs"};
    TlsSettings settings = net_test::ProcessTls::Get().Settings();
    std::filesystem::copy_file(std::filesystem::path(settings.CertificateFolder) / "server.pem",
                               certs.Path() / "server.pem");
    settings.CertificateFolder = certs.Path().wstring();
    TlsSettings::Set(settings);
    TlsSockParts side(*net_test::ProcessTls::Get().Pki());
    auto owner = std::make_shared<EchoingListenOwner>();
    auto listener = side.Listen(owner);
    EXPECT_EQ(net_test::TlsExchange(side._address, side._pki.CaFile().string(), "hello", 5), "");
    EXPECT_TRUE(side._log.Log().WaitForLine(
        L"Predefined SSL context is empty for server TCP socket. Most likely valid certificates are not installed",
        2s));
    EXPECT_TRUE(owner->StatesAtAccept().empty());

    const auto files = side.Issue(CertKind::Good);
    TlsServerPeer peer(TlsServerPeer::Mode::Echo, files.certificate, files.key);
    auto socket = side.Open(peer.Address(), side._owner);
    EXPECT_TRUE(side._owner->WaitForConnect(5s));
  });
}

}  // namespace
