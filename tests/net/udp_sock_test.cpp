// The UDP socket over loopback: delivery in order, what is not delivered (empty datagrams,
// oversized ones, a receiver that is gone), failed receives (a peer's doing dropped and counted,
// the socket's own to the owner about once a second), a socket bound to port 0 or to no address
// receiving at the port it reports, both send modes with their full-buffer paths through errno injection,
// the send error state's context line, and the open failures.

#include "net/udp/udp_sock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "foundation/threads/timed_lock_guard.h"
#include "foundation/time/clock.h"
#include "net/loop/net_manager.h"
#include "platform/sockets/socket_errors.h"
#include "platform/sockets/socket_faults.h"
#include "support/manual_clock_in_place.h"
#include "support/recording_receiver.h"
#include "support/stream_debug_log.h"
#include "support/test_sock.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;
using net_test::RecordingReceiver;

SockAddr Loopback(int port) { return SockAddr(L"127.0.0.1", port); }

class UdpSockTest : public ::testing::Test {
 protected:
  // A receiving socket on a loopback port the system picks; its record names the port.
  std::shared_ptr<IUdpSock> OpenReceiver(std::shared_ptr<RecordingReceiver> receiver, uint32_t maxDatagram = 1472) {
    auto socket = _loop.CreateUdpSock();
    UdpSockOpenParams params;
    params.LocalAddr = Loopback(0);
    params.MaxDatagramSize = maxDatagram;
    params.Receiver = receiver;
    EXPECT_TRUE(socket->Open(params).IsOk());
    return socket;
  }
  std::shared_ptr<IUdpSock> OpenSender(bool sync = true, uint32_t queueLength = 100, bool retry = true) {
    auto socket = _loop.CreateUdpSock();
    UdpSockOpenParams params;
    params.Sync = sync;
    params.QueueLength = queueLength;
    params.Retry = retry;
    params.Receiver = _senderErrors;
    EXPECT_TRUE(socket->Open(params).IsOk());
    return socket;
  }
  static void Send(IUdpSock& socket, const std::string& bytes, const SockAddr& to) {
    EXPECT_TRUE(socket.Send(bytes.data(), bytes.size(), to).IsOk());
  }

  net_test::ScopedStreamDebugLog _log;
  NetManager _loop{L"Ingest", true, false};
  std::shared_ptr<RecordingReceiver> _receiver = std::make_shared<RecordingReceiver>();
  std::shared_ptr<RecordingReceiver> _senderErrors = std::make_shared<RecordingReceiver>();
};

TEST_F(UdpSockTest, DatagramsArriveInOrderAndEmptyOnesAreNotDelivered) {
  auto receiving = OpenReceiver(_receiver);
  auto sender = OpenSender();
  const SockAddr to = receiving->GetOpenParams().LocalAddr;
  for (int i = 0; i < 50; ++i) {
    Send(*sender, "datagram " + std::to_string(i), to);
    if (i % 10 == 0) Send(*sender, "", to);
  }
  ASSERT_TRUE(_receiver->WaitForDatagrams(50, 5s));
  const auto datagrams = _receiver->Datagrams();
  ASSERT_EQ(datagrams.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(datagrams[i].bytes, "datagram " + std::to_string(i));
    EXPECT_EQ(datagrams[i].source, receiving.get());
    EXPECT_EQ(datagrams[i].sender.AddressToString(), L"127.0.0.1");
  }
  EXPECT_EQ(receiving->GetActiveSock(), receiving.get());
  EXPECT_TRUE(_receiver->Errors().empty());
}

TEST_F(UdpSockTest, AnOversizedDatagramIsDroppedAndCountedAndTheNextOneStillArrives) {
  auto receiving = OpenReceiver(_receiver, 1472);
  auto sender = OpenSender();
  const SockAddr to = receiving->GetOpenParams().LocalAddr;
  Send(*sender, std::string(2000, 'x'), to);
  Send(*sender, "after", to);
  ASSERT_TRUE(_receiver->WaitForDatagrams(1, 5s));
  EXPECT_EQ(_receiver->Payloads(), std::vector<std::string>{"after"});
  EXPECT_EQ(receiving->GetDroppedReceives(), 1u);
  EXPECT_TRUE(_receiver->Errors().empty()) << "a peer's datagram is no failure of the owner's socket";
  EXPECT_EQ(_log.Log().CountLines(L"dropped: receive failed with 10040"), 1u) << _log.Log().Dump();
  EXPECT_TRUE(_log.Log().HasLine(L"Ingest: UDP socket")) << _log.Log().Dump();
}

// What a failed receive means: a peer's doing (a datagram too long, a peer's error report in place
// of a datagram) drops that one, counts it and reads on within the same event; anything else is
// the socket's own failure and goes to the owner. Through injection, so no datagram is used up by
// the failure: the one sent after it is what the same read event reads next.
class UdpSockReceiveFailureTest : public test_support::ManualClockInPlace, public UdpSockTest {};

TEST_F(UdpSockReceiveFailureTest, PeerCausedFailuresAreDroppedAndOthersReachTheOwnerAboutOnceASecond) {
  struct Case {
    int err;
    bool peerCaused;
  };
  const Case cases[] = {{EMSGSIZE, true},     {ECONNREFUSED, true}, {ECONNRESET, true}, {EHOSTUNREACH, true},
                        {ENETUNREACH, true},  {ENOBUFS, false},     {EINVAL, false},    {EBADF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    auto receiver = std::make_shared<RecordingReceiver>();
    auto receiving = OpenReceiver(receiver);
    auto sender = OpenSender();
    const int fd = dynamic_cast<UdpSock&>(*receiving).GetHandle();
    {
      // Every read fails a hundred times before the datagram is read.
      platform::ScopedSocketFault fault(platform::SocketCall::kRecvFrom, c.err, 100, fd);
      Send(*sender, "after", receiving->GetOpenParams().LocalAddr);
      ASSERT_TRUE(receiver->WaitForDatagrams(1, 5s));
      EXPECT_EQ(fault.Hits(), 100u);
    }
    const std::wstring line = L"dropped: receive failed with " + std::to_wstring(platform::SocketErrorFromErrno(c.err));
    if (c.peerCaused) {
      EXPECT_EQ(receiving->GetDroppedReceives(), 100u);
      EXPECT_TRUE(receiver->Errors().empty());
      // The clock stands still: one line for the hundred.
      EXPECT_EQ(_log.Log().CountLines(line), 1u) << _log.Log().Dump();
      continue;
    }
    EXPECT_EQ(_log.Log().CountLines(line), 0u);
    EXPECT_EQ(receiving->GetDroppedReceives(), 0u);
    // The clock stands still: the first failure reaches the owner, the other 99 are left out
    // until a second has passed; the next one then says so.
    ASSERT_EQ(receiver->Errors().size(), 1u);
    EXPECT_EQ(receiver->Errors()[0].text, L"UDP socket: recv failed");
    EXPECT_EQ(receiver->Errors()[0].code, platform::SocketErrorFromErrno(c.err));
    EXPECT_FALSE(receiver->Errors()[0].handled) << "an ignored read error reaches the debug log";
    clock.AdvanceMs(1000);
    {
      platform::ScopedSocketFault fault(platform::SocketCall::kRecvFrom, c.err, 1, fd);
      Send(*sender, "again", receiving->GetOpenParams().LocalAddr);
      ASSERT_TRUE(receiver->WaitForDatagrams(2, 5s));
    }
    ASSERT_EQ(receiver->Errors().size(), 2u);
    EXPECT_EQ(receiver->Errors()[1].text, L"UDP socket: recv failed (99 more left out)");
  }
}

TEST_F(UdpSockTest, ASocketBoundToPortZeroOrNoAddressReportsItsPortAndReceivesThere) {
  struct Case {
    const char* name;
    SockAddr local;
    std::wstring boundAddress;
  };
  const Case cases[] = {
      {"loopback, port 0", Loopback(0), L"127.0.0.1"},
      {"any-address, port 0", SockAddr(L"0.0.0.0", 0), L"0.0.0.0"},
      {"no local address", SockAddr(), L"0.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto peerReceiver = std::make_shared<RecordingReceiver>();
    auto peer = OpenReceiver(peerReceiver);
    auto socket = _loop.CreateUdpSock();
    auto receiver = std::make_shared<RecordingReceiver>();
    UdpSockOpenParams params;
    params.LocalAddr = c.local;
    params.Receiver = receiver;
    ASSERT_TRUE(socket->Open(params).IsOk());
    const SockAddr reported = socket->GetOpenParams().LocalAddr;
    EXPECT_EQ(reported.AddressToString(), c.boundAddress);
    ASSERT_NE(reported.GetPort(), 0);
    EXPECT_EQ(reported, net_test::BoundAddress(dynamic_cast<UdpSock&>(*socket)));

    // Its sends leave from the reported port, and what comes back to that port is delivered.
    Send(*socket, "out", peer->GetOpenParams().LocalAddr);
    ASSERT_TRUE(peerReceiver->WaitForDatagrams(1, 5s));
    EXPECT_EQ(peerReceiver->Datagrams()[0].sender.GetPort(), reported.GetPort());
    Send(*peer, "back", Loopback(reported.GetPort()));
    ASSERT_TRUE(receiver->WaitForDatagrams(1, 5s));
    EXPECT_EQ(receiver->Payloads(), std::vector<std::string>{"back"});
    EXPECT_EQ(receiver->Datagrams()[0].source, socket.get());
  }
}

TEST_F(UdpSockTest, TheQueueHoldsQueueLengthDatagramsAndRefusesTheNext) {
  auto receiving = OpenReceiver(_receiver);
  auto sender = OpenSender(false, 100);
  const SockAddr to = receiving->GetOpenParams().LocalAddr;
  {
    // The service thread cannot drain the ring while the socket's lock is held.
    TimedLockGuard hold(dynamic_cast<UdpSock&>(*sender).GetMutex());
    for (int i = 0; i < 100; ++i) Send(*sender, std::to_string(i), to);
    const ErrInfo overflow = sender->Send("101", 3, to);
    EXPECT_EQ(overflow.GetErrorText().substr(0, 32), L"UDP socket: Send buffer overflow");
  }
  ASSERT_TRUE(_receiver->WaitForDatagrams(100, 5s));
  const auto payloads = _receiver->Payloads();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(payloads[i], std::to_string(i));

  auto none = OpenSender(false, 0);
  for (int i = 0; i < 3; ++i) {
    const ErrInfo refused = none->Send("x", 1, to);
    EXPECT_EQ(refused.GetErrorText().substr(0, 32), L"UDP socket: Send buffer overflow");
  }
}

TEST_F(UdpSockTest, AQueuedSendThatWouldBlockResumesInOrderAfterWrite) {
  auto receiving = OpenReceiver(_receiver);
  auto sender = OpenSender(false, 100, true);
  const SockAddr to = receiving->GetOpenParams().LocalAddr;
  {
    platform::ScopedSocketFault blocked(platform::SocketCall::kSendTo, EAGAIN, 2,
                                        dynamic_cast<UdpSock&>(*sender).GetHandle());
    for (int i = 0; i < 20; ++i) Send(*sender, std::to_string(i), to);
    ASSERT_TRUE(_receiver->WaitForDatagrams(20, 5s));
    EXPECT_EQ(blocked.Hits(), 2u);
  }
  const auto payloads = _receiver->Payloads();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(payloads[i], std::to_string(i));
}

TEST_F(UdpSockTest, AQueuedSendThatWouldBlockWithoutRetryDropsOneDatagramAndKeepsTheSocket) {
  auto receiving = OpenReceiver(_receiver);
  auto sender = OpenSender(false, 100, false);
  const SockAddr to = receiving->GetOpenParams().LocalAddr;
  {
    platform::ScopedSocketFault blocked(platform::SocketCall::kSendTo, EAGAIN, 1,
                                        dynamic_cast<UdpSock&>(*sender).GetHandle());
    Send(*sender, "lost", to);
    EXPECT_TRUE(test_support::WaitFor([&] { return blocked.Hits() != 0; }, 5s));
  }
  Send(*sender, "kept", to);
  ASSERT_TRUE(_receiver->WaitForDatagrams(1, 5s));
  EXPECT_EQ(_receiver->Payloads(), std::vector<std::string>{"kept"});
  EXPECT_TRUE(_senderErrors->Errors().empty());
}

TEST_F(UdpSockTest, AQueuedSendThatFailsClosesTheSocketWithItsError) {
  auto receiving = OpenReceiver(_receiver);
  auto sender = OpenSender(false);
  platform::ScopedSocketFault reset(platform::SocketCall::kSendTo, ENETUNREACH, 1,
                                    dynamic_cast<UdpSock&>(*sender).GetHandle());
  Send(*sender, "x", receiving->GetOpenParams().LocalAddr);
  ASSERT_TRUE(_senderErrors->WaitForErrors(1, 5s));
  EXPECT_EQ(_senderErrors->Errors()[0].text, L"Can't send UDP data");
  EXPECT_EQ(_senderErrors->Errors()[0].code, platform::kSocketErrorNetworkUnreachable);
  // The receiver hears of the failure just before the socket closes.
  EXPECT_TRUE(test_support::WaitFor([&] { return !dynamic_cast<UdpSock&>(*sender).IsHandleValid(); }, 5s));
  const ErrInfo closed = sender->Send("y", 1, receiving->GetOpenParams().LocalAddr);
  EXPECT_EQ(closed.GetErrorText().substr(0, 14), L"Invalid socket");
}

TEST_F(UdpSockTest, SynchronousSendsRetryWhileBlockedAndGiveUpAfterAboutTenMilliseconds) {
  auto receiving = OpenReceiver(_receiver);
  auto sender = OpenSender(true, 100, true);
  const int fd = dynamic_cast<UdpSock&>(*sender).GetHandle();
  const SockAddr to = receiving->GetOpenParams().LocalAddr;
  {
    // One block: a retry follows at once, well inside the limit even on a loaded machine.
    platform::ScopedSocketFault blocked(platform::SocketCall::kSendTo, EAGAIN, 1, fd);
    Send(*sender, "after a block", to);
    EXPECT_EQ(blocked.Hits(), 1u);
  }
  {
    platform::ScopedSocketFault blocked(platform::SocketCall::kSendTo, EAGAIN, platform::ScopedSocketFault::kEveryCall,
                                        fd);
    const auto start = std::chrono::steady_clock::now();
    ErrInfo stuck = sender->Send("never", 5, to);
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(stuck.IsOk());
    EXPECT_EQ(stuck.GetErrorText().substr(0, 27), L"UDP socket: sendto() failed");
    EXPECT_EQ(static_cast<uint32_t>(stuck.GetCode()), platform::kSocketErrorWouldBlock);
    EXPECT_GE(spent, 10ms);
    EXPECT_LT(spent, 1s) << "gives up after a bounded time, not forever";
    stuck.MarkHandled();
  }
  ASSERT_TRUE(_receiver->WaitForDatagrams(1, 5s));
  EXPECT_EQ(_receiver->Payloads(), std::vector<std::string>{"after a block"});
}

TEST_F(UdpSockTest, ASynchronousSendThatWouldBlockWithoutRetryIsDroppedAsSuccess) {
  auto sender = OpenSender(true, 100, false);
  platform::ScopedSocketFault blocked(platform::SocketCall::kSendTo, EAGAIN, 1,
                                      dynamic_cast<UdpSock&>(*sender).GetHandle());
  EXPECT_TRUE(sender->Send("x", 1, Loopback(9)).IsOk());
  EXPECT_EQ(blocked.Hits(), 1u);
}

TEST_F(UdpSockTest, AnUnsetDestinationIsRefusedWithTheContextAndLoggedOnceAMinute) {
  auto sender = OpenSender();
  {
    const ErrInfo first = sender->Send("x", 1, SockAddr());
    const std::wstring& text = first.GetErrorText();
    EXPECT_EQ(text.rfind(L"UDP socket: send address undefined\r\n", 0), 0u) << text.c_str();
    EXPECT_NE(text.find(L"ErrState: Ok->Error, Info='UdpSock::Send', ErrCount = 1"), std::wstring::npos);
    const std::wstring self = sender->GetOpenParams().LocalAddr.ToString();
    EXPECT_EQ(self.rfind(L"0.0.0.0:", 0), 0u) << "bound to the any-address on the port the system gave";
    EXPECT_NE(text.find(L"; self = '" + self + L"', dest = 'empty'"), std::wstring::npos) << text.c_str();
    EXPECT_NE(text.find(L"Ingest: UDP socket "), std::wstring::npos);
  }
  for (int i = 0; i < 3; ++i) {
    const ErrInfo again = sender->Send("x", 1, SockAddr());
    EXPECT_TRUE(again.IsHandled());
  }
  EXPECT_EQ(_log.Log().CountLines(L"UDP socket: send address undefined"), 1u) << _log.Log().Dump();
}

// A peer that answers every other datagram with "port unreachable" makes every other send fail
// (ECONNREFUSED), 100 sends a second for ten seconds, their results dropped as the RTP senders
// drop them: about one failure and its recovery a second, the failure saying how many were left out.
class UdpSockClockTest : public test_support::ManualClockInPlace, public UdpSockTest {};

TEST_F(UdpSockClockTest, ASendThatFailsEveryOtherDatagramLogsAboutOneFailureASecond) {
  auto sender = OpenSender();
  const int fd = dynamic_cast<UdpSock&>(*sender).GetHandle();
  for (int i = 0; i < 1000; ++i) {
    {
      platform::ScopedSocketFault refused(platform::SocketCall::kSendTo, ECONNREFUSED, 1, fd);
      (void)sender->Send("x", 1, Loopback(9));
    }
    (void)sender->Send("x", 1, Loopback(9));
    clock.AdvanceMs(10);
  }
  for (const wchar_t* line : {L"ErrState: Ok->Error, Info='UdpSock::Send', ErrCount = 1",
                              L"ErrState: Error->OK, Info='UdpSock::Send', ErrCount = 1"}) {
    SCOPED_TRACE(std::wstring(line));
    EXPECT_GE(_log.Log().CountContaining(line), 9u);
    EXPECT_LE(_log.Log().CountContaining(line), 11u);
  }
  EXPECT_TRUE(_log.Log().HasLineContaining(L"Info='UdpSock::Send', ErrCount = 1 (99 more left out)"))
      << _log.Log().Dump();
}

// With the loop's logging on, the trace lines that a peer's datagrams cause (the event line, the
// incoming datagram at level 5) come about once a second, with the count left out.
TEST_F(UdpSockClockTest, WithTheLoopsLoggingOnTheTraceOfEveryDatagramComesAboutOnceASecond) {
  _log.Log().SetStream(L"NetManager", true);
  _log.Log().SetLoggingLevel(5);
  auto receiver = std::make_shared<RecordingReceiver>();
  NetManager loop(L"Logged", true, false);
  auto receiving = loop.CreateUdpSock();
  UdpSockOpenParams params;
  params.LocalAddr = Loopback(0);
  params.Receiver = receiver;
  ASSERT_TRUE(receiving->Open(params).IsOk());
  auto sender = OpenSender();
  const SockAddr to = receiving->GetOpenParams().LocalAddr;
  for (int i = 0; i < 200; ++i) {
    Send(*sender, "x", to);
    ASSERT_TRUE(receiver->WaitForDatagrams(i + 1, 5s));
  }
  // The clock stands still: one line of each for the 200 datagrams.
  EXPECT_EQ(_log.Log().CountLines(L"incoming datagram 1 bytes from 127.0.0.1:"), 1u) << _log.Log().Dump();
  EXPECT_EQ(_log.Log().CountLines(L": handle events = "), 1u) << _log.Log().Dump();
  clock.AdvanceMs(1000);
  // The read that took the 200th datagram may take the next ones too, within its event: datagrams
  // go until a read event of its own has come.
  int sent = 200;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (_log.Log().CountLines(L": handle events = ") < 2 && std::chrono::steady_clock::now() < deadline) {
    Send(*sender, "x", to);
    ASSERT_TRUE(receiver->WaitForDatagrams(++sent, 5s));
  }
  std::vector<std::wstring> incoming, events;
  for (const CountingDebugLog::Line& line : _log.Log().Lines()) {
    if (line.text.find(L"incoming datagram") != std::wstring::npos) incoming.push_back(line.text);
    if (line.text.find(L": handle events = ") != std::wstring::npos) events.push_back(line.text);
  }
  ASSERT_EQ(incoming.size(), 2u);
  EXPECT_TRUE(incoming[1].ends_with(L" (199 more left out)")) << incoming[1];
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[1].ends_with(L" more left out)")) << events[1];
}

TEST_F(UdpSockTest, BindingAnAddressTheMachineLacksFailsWithTheBindTextAndClosesTheSocket) {
  auto socket = _loop.CreateUdpSock();
  UdpSockOpenParams params;
  params.LocalAddr = SockAddr(L"192.0.2.1", 5000);
  ErrInfo result = socket->Open(params);
  ASSERT_FALSE(result.IsOk());
  const std::wstring& text = result.GetErrorText();
  EXPECT_EQ(text.rfind(L"Ingest: UDP socket ", 0), 0u) << text.c_str();
  EXPECT_NE(
      text.find(
          L") bind() has failed to \"192.0.2.1:5000\"; Error: The requested address is not valid on this machine."),
      std::wstring::npos)
      << text.c_str();
  EXPECT_EQ(static_cast<uint32_t>(result.GetCode()), platform::kSocketErrorAddressNotAvailable);
  result.MarkHandled();
  EXPECT_FALSE(dynamic_cast<UdpSock&>(*socket).IsHandleValid());
  EXPECT_EQ(_loop.GetNumSockets(), 0u);
}

TEST_F(UdpSockTest, AFailureToLearnTheBoundAddressFailsTheOpen) {
  auto socket = _loop.CreateUdpSock();
  platform::ScopedSocketFault refused(platform::SocketCall::kGetLocalAddress, ENOBUFS, 1);
  UdpSockOpenParams params;
  params.LocalAddr = Loopback(0);
  ErrInfo result = socket->Open(params);
  EXPECT_EQ(result.GetErrorText(), L"UDP socket: getsockname() failed");
  EXPECT_EQ(static_cast<uint32_t>(result.GetCode()), platform::kSocketErrorNoBuffers);
  result.MarkHandled();
  EXPECT_FALSE(dynamic_cast<UdpSock&>(*socket).IsHandleValid());
  EXPECT_EQ(_loop.GetNumSockets(), 0u);
}

TEST_F(UdpSockTest, ALoopThatRefusesTheSocketFailsTheOpen) {
  auto socket = _loop.CreateUdpSock();
  platform::ScopedSocketFault refused(platform::SocketCall::kEventSelect, ENOMEM, 1);
  ErrInfo result = socket->Open(UdpSockOpenParams());
  EXPECT_EQ(result.GetErrorText(), L"UDP socket: post-open in netmanager failed");
  EXPECT_EQ(static_cast<uint32_t>(result.GetCode()), platform::kSocketErrorNoBuffers);
  result.MarkHandled();
  EXPECT_FALSE(dynamic_cast<UdpSock&>(*socket).IsHandleValid());
}

TEST_F(UdpSockTest, SetSendAddrNeedsAnOpenSocketAndCloseTwiceIsHarmless) {
  _log.Log().SetStream(L"NetManager", true);
  NetManager loop(L"Logged", true, false);
  auto socket = loop.CreateUdpSock();
  const ErrInfo refused = socket->SetSendAddr(Loopback(5000));
  EXPECT_EQ(refused.GetErrorText(), L"UDP socket: Invalid socket");
  EXPECT_FALSE(socket->GetOpenParams().SendAddr.IsSet());
  ASSERT_TRUE(socket->Open(UdpSockOpenParams()).IsOk());
  EXPECT_TRUE(socket->SetSendAddr(Loopback(5000)).IsOk());
  EXPECT_EQ(socket->GetOpenParams().SendAddr, Loopback(5000));
  socket->Close();
  socket->Close();
  EXPECT_TRUE(_log.Log().HasLine(L"Logged: close UDP socket -1 ("));
  EXPECT_TRUE(_log.Log().HasLine(L"has been opened and bound to \"0.0.0.0:"));
}

TEST_F(UdpSockTest, AReceiverDestroyedWhileItsSocketIsOpenLeavesDatagramsReadAndDropped) {
  auto receiver = std::make_shared<RecordingReceiver>();
  auto receiving = OpenReceiver(receiver);
  auto sender = OpenSender();
  const SockAddr to = receiving->GetOpenParams().LocalAddr;
  Send(*sender, "seen", to);
  ASSERT_TRUE(receiver->WaitForDatagrams(1, 5s));
  receiver.reset();
  for (int i = 0; i < 5; ++i) Send(*sender, "dropped", to);
  Send(*sender, std::string(2000, 'x'), to);
  // Read after the others: its line says the socket read on without a receiver.
  ASSERT_TRUE(_log.Log().WaitForLine(L"dropped: receive failed with 10040", 5s)) << _log.Log().Dump();
  EXPECT_EQ(receiving->GetDroppedReceives(), 1u);
}

TEST(UdpSockPostProcessing, ReceiveCallbacksRunOnThePostProcessingThread) {
  net_test::ScopedStreamDebugLog log;
  NetManager loop(L"Ingest", true, true);
  auto receiver = std::make_shared<RecordingReceiver>();
  auto socket = loop.CreateUdpSock();
  UdpSockOpenParams params;
  params.LocalAddr = Loopback(0);
  params.Receiver = receiver;
  ASSERT_TRUE(socket->Open(params).IsOk());
  auto sender = loop.CreateUdpSock();
  ASSERT_TRUE(sender->Open(UdpSockOpenParams()).IsOk());
  EXPECT_TRUE(sender->Send("job", 3, socket->GetOpenParams().LocalAddr).IsOk());
  ASSERT_TRUE(receiver->WaitForDatagrams(1, 5s));
  EXPECT_EQ(receiver->Datagrams()[0].threadName, "NetPost");
  EXPECT_EQ(receiver->Datagrams()[0].source, socket.get());
}

}  // namespace
