// The TCP socket against plain peers over loopback: connect and data both ways, chunking, partial
// sends and gathered sends that resume after a blocked or short write, what the owner hears when
// the peer ends, resets or refuses, the texts of sends on a socket that is not ready (logged about
// once a second), Open on an open socket, and the failure paths through errno injection.

#include "net/tcp/tcp_sock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads/concurrent_queue.h"
#include "foundation/threads/timed_lock_guard.h"
#include "foundation/time/clock.h"
#include "net/loop/net_manager.h"
#include "platform/sockets/socket_errors.h"
#include "platform/sockets/socket_faults.h"
#include "support/manual_clock_in_place.h"
#include "support/plain_tcp.h"
#include "support/recording_owner.h"
#include "support/stream_debug_log.h"
#include "support/stream_pattern.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;
using net_test::PlainConnection;
using net_test::PlainListener;
using net_test::ClosesSoon;
using net_test::RecordingOwner;
using net_test::StreamPattern;

class TcpSockTest : public ::testing::Test {
 protected:
  // An open socket connected to the listener, with the accepted peer.
  std::shared_ptr<ITcpSock> Connect(PlainConnection& peer) {
    auto socket = _loop.CreateTcpSock();
    TcpSockParams params;
    params.RemoteAddr = _listener.Address();
    params.Owner = _owner;
    EXPECT_TRUE(socket->Open(params).IsOk());
    peer = _listener.Accept();
    EXPECT_TRUE(peer.IsValid());
    EXPECT_TRUE(_owner->WaitForConnect(5s));
    return socket;
  }
  static TcpSock& Tcp(const std::shared_ptr<ITcpSock>& socket) { return dynamic_cast<TcpSock&>(*socket); }

  net_test::ScopedStreamDebugLog _log;
  PlainListener _listener;
  NetManager _loop{L"Ingest", true, false};
  std::shared_ptr<RecordingOwner> _owner = std::make_shared<RecordingOwner>();
};

TEST_F(TcpSockTest, DataGoesBothWaysAndBytesAreCutIntoSendChunks) {
  _log.Log().SetStream(L"NetManager", true);
  NetManager loop(L"Logged", true, false);
  auto socket = loop.CreateTcpSock();
  TcpSockParams params;
  params.RemoteAddr = _listener.Address();
  params.Owner = _owner;
  ASSERT_TRUE(socket->Open(params).IsOk());
  PlainConnection peer = _listener.Accept();
  ASSERT_TRUE(_owner->WaitForConnect(5s));
  EXPECT_EQ(socket->GetState(), TcpSockState::Connected);

  const std::string bytes = StreamPattern(20000);
  ASSERT_TRUE(socket->Send(bytes.data(), bytes.size()).IsOk());
  EXPECT_TRUE(peer.Read(20000, 5s) == bytes);
  // Each packet's line follows its send, which the peer may see first.
  EXPECT_TRUE(_log.Log().WaitForLine(L"): send 3616 bytes", 5s)) << _log.Log().Dump();
  EXPECT_EQ(_log.Log().CountLines(L"): send 8192 bytes"), 2u);

  ASSERT_TRUE(peer.SendAll("answer"));
  ASSERT_TRUE(_owner->WaitForBytes(6, 5s));
  EXPECT_EQ(_owner->Received(), "answer");
}

TEST_F(TcpSockTest, SendsBeforeConnectAndAfterCloseAreRefusedWithTheirTexts) {
  auto socket = _loop.CreateTcpSock();
  TcpSockParams params;
  params.RemoteAddr = _listener.Address();
  params.Owner = _owner;
  {
    // The service thread cannot hand the socket its CONNECT while the lock is held.
    TimedLockGuard hold(Tcp(socket).GetMutex());
    ASSERT_TRUE(socket->Open(params).IsOk());
    EXPECT_EQ(socket->GetState(), TcpSockState::Connecting);
    const ErrInfo early = socket->Send("x", 1);
    EXPECT_EQ(early.GetErrorText(), L"TCP send failure : Socket is not connected yet");
    EXPECT_TRUE(early.IsHandled());
  }
  ASSERT_TRUE(_owner->WaitForConnect(5s));
  socket->Close();
  const ErrInfo late = socket->Send("x", 1);
  EXPECT_EQ(late.GetErrorText(), L"TCP send failure : Socket is not open");
  EXPECT_EQ(socket->GetState(), TcpSockState::Disconnected);
  EXPECT_TRUE(ClosesSoon(socket));
}

// An owner goes on sending while the connect hangs, or after the socket closed: the refusal's line
// is written about once a second, with the count of those left out between.
class TcpSockClockTest : public test_support::ManualClockInPlace, public TcpSockTest {};

TEST_F(TcpSockClockTest, RefusedSendsAreLoggedAboutOnceASecond) {
  _log.Log().SetStream(L"NetManager", true);
  NetManager loop(L"Logged", true, false);
  auto socket = loop.CreateTcpSock();
  TcpSockParams params;
  params.RemoteAddr = _listener.Address();
  params.Owner = _owner;
  // By turns bytes and a list of packets (a binary frame of a link's pipe comes as one).
  const SharedPacketPtr frame[] = {SharedPacketPtr(Packet::Create(1)), SharedPacketPtr(Packet::Create(1))};
  const auto sendMany = [&](int count) {
    for (int i = 0; i < count; ++i) EXPECT_FALSE((i % 2 == 0 ? socket->Send("x", 1) : socket->Send(frame, 2)).IsOk());
  };
  {
    // The service thread cannot hand the socket its CONNECT while the lock is held.
    TimedLockGuard hold(Tcp(socket).GetMutex());
    ASSERT_TRUE(socket->Open(params).IsOk());
    sendMany(50);
    EXPECT_EQ(_log.Log().CountLines(L"send failure; socket is not connected yet"), 1u) << _log.Log().Dump();
    clock.AdvanceMs(1000);
    sendMany(1);
    EXPECT_EQ(_log.Log().CountLines(L"send failure; socket is not connected yet"), 2u);
    EXPECT_EQ(_log.Log().CountLines(L"send failure; socket is not connected yet (49 more left out)"), 1u)
        << _log.Log().Dump();
  }
  socket->Close();
  clock.AdvanceMs(1000);
  sendMany(50);
  EXPECT_EQ(_log.Log().CountLines(L"send failure; socket is not open"), 1u) << _log.Log().Dump();
}

TEST_F(TcpSockTest, CloseWithPacketsQueuedDropsThemAndTellsTheOwnerNothing) {
  PlainConnection peer;
  auto socket = Connect(peer);
  {
    TimedLockGuard hold(Tcp(socket).GetMutex());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(socket->Send("queued", 6).IsOk());
    EXPECT_EQ(socket->GetSendQueueLength(), 5u);
    socket->Close();
  }
  EXPECT_EQ(socket->GetSendQueueLength(), 0u);
  EXPECT_TRUE(peer.WaitForPeerClose(5s));
  EXPECT_TRUE(peer.Read(1, 100ms).empty());
  // Real time: a close or an error reported after all would have come within this pause.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(_owner->Closes().empty());
  EXPECT_TRUE(_owner->Errors().empty());
}

TEST_F(TcpSockTest, APeerThatWritesAndClosesAtOnceDeliversAllItsDataBeforeTheClose) {
  PlainConnection peer;
  auto socket = Connect(peer);
  {
    // The data and the end reach the socket together.
    TimedLockGuard hold(Tcp(socket).GetMutex());
    ASSERT_TRUE(peer.SendAll(StreamPattern(10240)));
    peer.Close();
    // Real time: both reach the socket's side of the connection while the socket is held.
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(_owner->WaitForClose(5s));
  EXPECT_TRUE(_owner->Received() == StreamPattern(10240));
  // Real time: a second close would have come within this pause.
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(_owner->Closes().size(), 1u);
  EXPECT_EQ(_owner->Closes()[0].bytesBefore, 10240u);
  // The close comes as the peer's close event, or as the end of the stream the reading found.
  const std::wstring reason = _owner->Closes()[0].text;
  EXPECT_TRUE(reason == L"TCP socket disconnected" || reason == L"TCP socket disconnected; read shutdown detected")
      << reason.c_str();
  EXPECT_TRUE(_owner->Closes()[0].handled);
  EXPECT_TRUE(ClosesSoon(socket));
}

TEST_F(TcpSockTest, APeerEndWhileIdleIsReportedOnce) {
  PlainConnection peer;
  auto socket = Connect(peer);
  peer.Close();
  ASSERT_TRUE(_owner->WaitForClose(5s));
  // Real time: a second close or an error would have come within this pause.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(_owner->Closes().size(), 1u);
  EXPECT_TRUE(_owner->Errors().empty());
}

TEST_F(TcpSockTest, AResetGivesExactlyOneClose) {
  PlainConnection peer;
  auto socket = Connect(peer);
  peer.Reset();
  ASSERT_TRUE(_owner->WaitForClose(5s));
  // Real time: a second close or an error would have come within this pause.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(_owner->Closes().size(), 1u);
  EXPECT_TRUE(_owner->Errors().empty());
  EXPECT_TRUE(ClosesSoon(socket));
}

TEST_F(TcpSockTest, AReadErrorClosesWithItsText) {
  PlainConnection peer;
  auto socket = Connect(peer);
  platform::ScopedSocketFault reset(platform::SocketCall::kRecv, ECONNRESET, 1, Tcp(socket).GetHandle());
  ASSERT_TRUE(peer.SendAll("x"));
  ASSERT_TRUE(_owner->WaitForClose(5s));
  EXPECT_EQ(_owner->Closes()[0].text, L"TCP socket disconnected; read error detected");
  EXPECT_TRUE(_log.Log().HasLine(L"receive error : errno == 10054"));
}

TEST_F(TcpSockTest, ARefusedConnectReachesTheOwnerAsAClose) {
  auto socket = _loop.CreateTcpSock();
  TcpSockParams params;
  {
    PlainListener gone;
    params.RemoteAddr = gone.Address();
  }
  params.Owner = _owner;
  ASSERT_TRUE(socket->Open(params).IsOk());
  ASSERT_TRUE(_owner->WaitForClose(5s));
  EXPECT_EQ(_owner->Closes()[0].text, L"TCP socket disconnected");
  EXPECT_EQ(_owner->Connects(), 0u);
  EXPECT_TRUE(ClosesSoon(socket));
}

TEST_F(TcpSockTest, APartialSendLeavesTheCallersPacketAsItWas) {
  PlainConnection peer;
  auto socket = Connect(peer);
  // A send buffer far smaller than the packet: the packet goes out in pieces.
  Tcp(socket).GetSocket().SetIntOption(SOL_SOCKET, SO_SNDBUF, 4096);
  const std::string bytes = StreamPattern(1 << 18);
  SharedPacketPtr packet = Packet::Create(bytes.size());
  packet->Append(bytes.data(), bytes.size());
  ASSERT_TRUE(socket->Send(packet).IsOk());
  ASSERT_TRUE(socket->Send("tail", 4).IsOk());
  const std::string received = peer.Read(bytes.size() + 4, 10s);
  EXPECT_EQ(received.size(), bytes.size() + 4);
  EXPECT_TRUE(received == bytes + "tail") << "the stream has a gap or a repeat";
  ASSERT_EQ(packet->GetSize(), bytes.size());
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(packet->GetData()), packet->GetSize()) == bytes);
}

// Packets at the front of the queue leave in one gathered send; what the system does not take of
// them (a send that would block, a short write ending inside a header or inside a payload) goes
// next, from where it stopped, before everything behind it.
TEST_F(TcpSockTest, GatheredSendsResumeWhereABlockedOrShortWriteStopped) {
  PlainConnection peer;
  auto socket = Connect(peer);
  const int fd = Tcp(socket).GetHandle();
  // The socket's sends in turn: the first would block; the next takes 2 bytes of the first
  // header; the next the rest of the first frame and 2 bytes of the second header; the last all
  // that is left.
  platform::ScopedSocketFault blocked(platform::SocketCall::kSend, EAGAIN, 1, fd);
  platform::ScopedShortSend midHeader(2, 1, fd);
  platform::ScopedShortSend intoTheNextHeader(976, 1, fd);
  std::string expected;
  SharedPacketPtr firstPayload;
  {
    // Queued together: the first send finds the three frames at the front.
    TimedLockGuard hold(Tcp(socket).GetMutex());
    for (const char fill : {'a', 'b', 'c'}) {
      const std::string header{'\xFF', '\0', static_cast<char>(972 & 0xFF), static_cast<char>(972 >> 8)};
      const std::string payload(972, fill);
      const SharedPacketPtr frame[] = {SharedPacketPtr(Packet::Create(4)), SharedPacketPtr(Packet::Create(972))};
      frame[0]->Append(header.data(), header.size());
      frame[1]->Append(payload.data(), payload.size());
      ASSERT_TRUE(socket->Send(frame, 2).IsOk());
      if (!firstPayload) firstPayload = frame[1];
      expected += header + payload;
    }
  }
  const std::string received = peer.Read(expected.size(), 5s);
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << "the stream has a gap or a repeat";
  EXPECT_EQ(blocked.Hits(), 1u);
  EXPECT_EQ(midHeader.Hits(), 1u);
  EXPECT_EQ(intoTheNextHeader.Hits(), 1u);
  // The last send's packets leave the queue once the send has returned, which the peer may beat.
  EXPECT_TRUE(test_support::WaitFor([&] { return socket->GetSendQueueLength() == 0; }, 5s));
  EXPECT_EQ(socket->GetSendQueueBytes(), 0u);
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(firstPayload->GetData()), firstPayload->GetSize()) ==
              std::string(972, 'a'));
}

TEST_F(TcpSockTest, OpenOnAnOpenSocketChangesNothing) {
  PlainConnection peer;
  auto socket = Connect(peer);
  auto stranger = std::make_shared<RecordingOwner>();
  {
    TimedLockGuard hold(Tcp(socket).GetMutex());
    ASSERT_TRUE(socket->Send("kept", 4).IsOk());
    TcpSockParams other;
    other.RemoteAddr = SockAddr(L"127.0.0.1", 9);
    other.Owner = stranger;
    ErrInfo again = socket->Open(other);
    EXPECT_EQ(again.GetErrorText(), L"outgoing TCP connection: can not open socket");
    EXPECT_FALSE(again.IsHandled());
    again.MarkHandled();
    EXPECT_EQ(socket->GetSendQueueLength(), 1u);
    EXPECT_EQ(socket->GetParams().RemoteAddr, _listener.Address());
  }
  EXPECT_EQ(peer.Read(4, 5s), "kept");
  ASSERT_TRUE(peer.SendAll("still mine"));
  ASSERT_TRUE(_owner->WaitForBytes(10, 5s));
  EXPECT_TRUE(stranger->Received().empty());
}

TEST_F(TcpSockTest, OpenFailuresHaveTheirTexts) {
  auto socket = _loop.CreateTcpSock();
  ErrInfo undefined = socket->Open(TcpSockParams());
  EXPECT_EQ(undefined.GetErrorText(), L"outgoing TCP connection: undefined address");
  undefined.MarkHandled();

  TcpSockParams params;
  params.RemoteAddr = _listener.Address();
  params.LocalAddr = SockAddr(L"192.0.2.1", 0);
  ErrInfo bind = socket->Open(params);
  EXPECT_NE(bind.GetErrorText().find(L") bind() has failed : host = \"192.0.2.1\"; Error: "), std::wstring::npos)
      << bind.GetErrorText().c_str();
  bind.MarkHandled();
  EXPECT_TRUE(ClosesSoon(socket));

  params.LocalAddr = SockAddr();
  {
    platform::ScopedSocketFault refused(platform::SocketCall::kEventSelect, ENOMEM, 1);
    ErrInfo install = socket->Open(params);
    EXPECT_EQ(install.GetErrorText(), L"outgoing TCP connection: socket netmanager handling failed");
    install.MarkHandled();
  }
  {
    platform::ScopedSocketFault unreachable(platform::SocketCall::kConnect, ENETUNREACH, 1);
    ErrInfo connect = socket->Open(params);
    EXPECT_NE(connect.GetErrorText().find(L") connect() has failed : host = \""), std::wstring::npos);
    EXPECT_EQ(static_cast<uint32_t>(connect.GetCode()), platform::kSocketErrorNetworkUnreachable);
    connect.MarkHandled();
  }
  // Sockets whose open failed are not left in the loop's table.
  EXPECT_EQ(_loop.GetNumSockets(), 0u);
  EXPECT_TRUE(socket->Open(params).IsOk());
}

TEST_F(TcpSockTest, AFailedSendReachesTheOwnerAsAnErrorAndClosesTheSocket) {
  PlainConnection peer;
  auto socket = Connect(peer);
  platform::ScopedSocketFault broken(platform::SocketCall::kSend, EPIPE, 1, Tcp(socket).GetHandle());
  ASSERT_TRUE(socket->Send("x", 1).IsOk());
  ASSERT_TRUE(_owner->WaitForError(5s));
  EXPECT_EQ(_owner->Errors()[0].text, L"Can't send TCP data");
  EXPECT_EQ(_owner->Errors()[0].code, platform::kSocketErrorShutdown);
  EXPECT_FALSE(_owner->Errors()[0].handled) << "a dropped send failure reaches the debug log";
  EXPECT_TRUE(_owner->Closes().empty());
  EXPECT_TRUE(ClosesSoon(socket));
}

TEST_F(TcpSockTest, AListOfPacketsIsQueuedInOrderAndTheOwnerMayAnswerFromItsCallback) {
  PlainConnection peer;
  auto socket = Connect(peer);
  _owner->SetOnData([](ITcpSock* self, const uint8_t* data, size_t size) { (void)self->Send(data, size); });
  std::vector<SharedPacketPtr> packets;
  for (const char* text : {"one ", "two ", "three"}) {
    packets.push_back(SharedPacketPtr(Packet::Create(0)));
    packets.back()->Append(text, strlen(text));
  }
  ASSERT_TRUE(socket->Send(packets.data(), packets.size()).IsOk());
  EXPECT_EQ(peer.Read(13, 5s), "one two three");
  ASSERT_TRUE(peer.SendAll("echo"));
  EXPECT_EQ(peer.Read(4, 5s), "echo");
}

TEST(TcpSockPostProcessing, DataCallbacksRunOnThePostProcessingThread) {
  net_test::ScopedStreamDebugLog log;
  PlainListener listener;
  NetManager loop(L"Ingest", true, true);
  auto owner = std::make_shared<RecordingOwner>();
  auto socket = loop.CreateTcpSock();
  TcpSockParams params;
  params.RemoteAddr = listener.Address();
  params.Owner = owner;
  ASSERT_TRUE(socket->Open(params).IsOk());
  PlainConnection peer = listener.Accept();
  ASSERT_TRUE(owner->WaitForConnect(5s));
  ASSERT_TRUE(peer.SendAll("job"));
  ASSERT_TRUE(owner->WaitForBytes(3, 5s));
  EXPECT_EQ(owner->DataThreadName(), "NetPost");
}

TEST(ConcurrentQueueOfPackets, PushFrontTellsWhetherTheQueueWasEmpty) {
  ConcurrentQueue<SharedPacketPtr> queue;
  EXPECT_TRUE(queue.PushFront(SharedPacketPtr(Packet::Create(0))));
  EXPECT_FALSE(queue.PushFront(SharedPacketPtr(Packet::Create(0))));
}

}  // namespace
