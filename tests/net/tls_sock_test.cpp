// The TLS socket against OpenSSL peers over loopback, with a certificate authority made at run
// time: data both ways after the handshake, the server's certificate checked (unknown issuer,
// expired, wrong address, missing trust file) or, switched off, only recorded; failures that end
// the link at once with the reason, the handshake time-out, a peer's close_notify, the server role
// behind a listening socket, sends refused without hanging (and logged about once a second), and
// reconnects that leak nothing.

#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <openssl/ssl.h>

#include <chrono>
#include <filesystem>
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

class TlsSockTest : public ::testing::Test {
 protected:
  TlsSockTest() : _pki(_folder.Path() / "pki") {
    const fake_servers::ServerCertFiles good = _pki.IssueServer("server", {"127.0.0.1"}, CertKind::Good);
    // The server role's files, where the session looks for them.
    std::filesystem::create_directories(_folder.Path() / "certs");
    std::filesystem::copy_file(good.certificate, _folder.Path() / "certs" / "server.pem");
    std::filesystem::copy_file(good.key, _folder.Path() / "certs" / "server.key");
    UseSettings(true);
  }

  void UseSettings(bool verify, const std::wstring& trustFile = L"") {
    TlsSettings settings;
    settings.CertificateFolder = (_folder.Path() / "certs").wstring();
    settings.TrustFile = trustFile.empty() ? _pki.CaFile().wstring() : trustFile;
    settings.VerifyServer = verify;
    TlsSettings::Set(settings);
  }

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

  net_test::ScopedStreamDebugLog _log;
  LoggedStream _logged{_log};
  test_support::TempFolder _folder{"tls"};
  fake_servers::TestPki _pki;
  NetManager _loop{L"Tls", true, false};
  std::shared_ptr<RecordingOwner> _owner = std::make_shared<RecordingOwner>();
};

TEST_F(TlsSockTest, AMegabyteIsEchoedAndOnConnectComesOnlyAfterTheHandshake) {
  const auto files = Issue(CertKind::Good);
  TlsServerPeer peer(TlsServerPeer::Mode::Echo, files.certificate, files.key);
  {
    // Before the handshake completes a send is refused; a silent peer never completes it (on an
    // answering peer the loop may finish the handshake before the send is tried).
    TlsServerPeer silent(TlsServerPeer::Mode::Silent, "", "");
    auto waiting = Open(silent.Address(), std::make_shared<RecordingOwner>());
    ErrInfo early = waiting->Send(std::make_shared<Packet>(1));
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
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(socket->Send(std::make_shared<Packet>(1)).IsOk());
  EXPECT_EQ(_log.Log().CountLines(line), 1u) << _log.Log().Dump();
  clock.AdvanceMs(1000);
  EXPECT_FALSE(socket->Send(std::make_shared<Packet>(1)).IsOk());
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

TEST_F(TlsSockTest, AMissingTrustFileFailsEveryClientHandshakeNamingTheFile) {
  const std::wstring missing = (_folder.Path() / "nowhere" / "ca.pem").wstring();
  UseSettings(true, missing);
  const auto files = Issue(CertKind::Good);
  TlsServerPeer peer(TlsServerPeer::Mode::Echo, files.certificate, files.key);
  auto socket = Open(peer.Address(), _owner);
  ASSERT_TRUE(_owner->WaitForError(2s));
  ASSERT_EQ(_owner->Closes().size(), 1u);
  EXPECT_NE(_owner->Errors()[0].text.find(L"TLS trust file \"" + missing + L"\" can't be loaded"), std::wstring::npos)
      << _owner->Errors()[0].text.c_str();
  EXPECT_EQ(_owner->Connects(), 0u);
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
    auto packet = std::make_shared<Packet>(1);
    packet->Append("x", 1);
    for (size_t i = 0; i < PacketRing::kCapacity; ++i) {
      ErrInfo sent = socket->Send(packet);
      if (!sent.IsOk()) return;
      if (i < 3) queueLengths.push_back(socket->GetSendQueueLength());
    }
    overflow = socket->Send(packet);
  });
  auto socket = Open(peer.Address(), _owner);
  ASSERT_TRUE(_owner->WaitForConnect(5s));
  ASSERT_TRUE(socket->Send("go", 2).IsOk());
  ASSERT_TRUE(_owner->WaitForBytes(2 + PacketRing::kCapacity, 10s)) << _owner->Received().size();
  EXPECT_EQ(queueLengths, (std::vector<size_t>{1, 2, 3})) << "the ring counts in the queue length";
  EXPECT_EQ(overflow.GetErrorText(), L"TCP send failure : the TLS send ring is full");
  std::vector<SharedPacketPtr> tooMany(PacketRing::kCapacity + 1, std::make_shared<Packet>(1));
  EXPECT_FALSE(socket->Send(tooMany.data(), tooMany.size()).IsOk());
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

class TlsServerRoleTest : public TlsSockTest {
 protected:
  std::shared_ptr<ITcpListenSock> Listen(const std::shared_ptr<EchoingListenOwner>& owner) {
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
  SockAddr _address;
};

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

TEST_F(TlsServerRoleTest, WithoutTheServersFilesAcceptedConnectionsFailWhileClientLinksWork) {
  std::filesystem::remove(_folder.Path() / "certs" / "server.key");
  auto owner = std::make_shared<EchoingListenOwner>();
  auto listener = Listen(owner);
  EXPECT_EQ(net_test::TlsExchange(_address, _pki.CaFile().string(), "hello", 5), "");
  EXPECT_TRUE(_log.Log().WaitForLine(
      L"Predefined SSL context is empty for server TCP socket. Most likely valid certificates are not installed", 2s));
  EXPECT_TRUE(owner->StatesAtAccept().empty());

  const auto files = Issue(CertKind::Good);
  TlsServerPeer peer(TlsServerPeer::Mode::Echo, files.certificate, files.key);
  auto socket = Open(peer.Address(), _owner);
  EXPECT_TRUE(_owner->WaitForConnect(5s));
}

}  // namespace
