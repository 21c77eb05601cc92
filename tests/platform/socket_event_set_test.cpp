// The socket layer over real loopback sockets: which events a loop's event set records and when
// the socket calls re-enable them, wake-ups, error codes and texts, and the errno injection seam.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "foundation/errors/system_error.h"
#include "platform/sockets/socket.h"
#include "platform/sockets/socket_errors.h"
#include "platform/sockets/socket_event_set.h"
#include "platform/sockets/socket_faults.h"
#include "platform/win32_error.h"
#include "support/allocation_counter.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;

// Port 0 asks the kernel for a free port, so tests never compete for a fixed one. The port and
// address fields must be in network byte order, hence htons and htonl.
sockaddr_in Loopback(uint16_t port = 0) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

const sockaddr* Sa(const sockaddr_in& address) { return reinterpret_cast<const sockaddr*>(&address); }

// Reads back the port the kernel picked when the socket was bound to port 0. getsockname treats
// length as in and out, so it must hold the buffer size before the call.
sockaddr_in LocalAddress(const Socket& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  getsockname(socket.Fd(), reinterpret_cast<sockaddr*>(&address), &length);
  return address;
}

Socket BoundUdp() {
  Socket socket = Socket::Create(SocketType::kDatagram);
  const sockaddr_in address = Loopback();
  EXPECT_EQ(socket.Bind(Sa(address), sizeof(address)), 0);
  return socket;
}

Socket Listener() {
  Socket socket = Socket::Create(SocketType::kStream);
  const sockaddr_in address = Loopback();
  EXPECT_EQ(socket.Bind(Sa(address), sizeof(address)), 0);
  EXPECT_EQ(socket.Listen(16), 0);
  return socket;
}

// Sends through a throwaway socket, so the only traffic the target sees is the datagram itself.
// ASSERT_EQ needs a void function, and on failure it leaves only this helper while the calling
// test runs on.
void SendTo(const Socket& target, size_t size) {
  Socket sender = Socket::Create(SocketType::kDatagram);
  const std::string bytes(size, 'd');
  const sockaddr_in to = LocalAddress(target);
  ASSERT_EQ(sender.SendTo(bytes.data(), bytes.size(), Sa(to), sizeof(to)), static_cast<ssize_t>(size));
}

// Waits (up to a second) until the set has recorded something on the socket; the events.
NetworkEvents NextEvents(SocketEventSet& events, Socket& socket) {
  NetworkEvents out;
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Waits in slices of 50 ms, because a wait can end without anything recorded for this socket.
    // The record, not the wait's outcome, decides when to stop.
    events.Wait(50);
    EXPECT_TRUE(events.EnumEvents(socket, out));
    if (out.events != 0) return out;
  }
  // After a full second without an event the result has events equal to 0, so the caller's
  // comparison fails instead of the test hanging.
  return out;
}

TEST(SocketErrors, ErrnoValuesMapOntoSocketCodesWithTexts) {
  EXPECT_EQ(SocketErrorFromErrno(EAGAIN), kSocketErrorWouldBlock);
  EXPECT_EQ(SocketErrorFromErrno(EMSGSIZE), kSocketErrorMessageTooLong);
  EXPECT_EQ(SocketErrorFromErrno(ECONNRESET), kSocketErrorConnectionReset);
  // The per-process and the system-wide descriptor limits share one socket code, so callers need
  // only one test for running out.
  EXPECT_EQ(SocketErrorFromErrno(EMFILE), kSocketErrorTooManyOpenSockets);
  EXPECT_EQ(SocketErrorFromErrno(ENFILE), kSocketErrorTooManyOpenSockets);
  EXPECT_EQ(SocketErrorFromErrno(0), 0u);
  // The two trailing spaces belong to the text and are part of the comparison.
  EXPECT_EQ(FormatSystemError(kSocketErrorConnectionRefused), L"The connection was refused by the peer.  ");
  EXPECT_FALSE(FormatSystemError(kSocketErrorMessageTooLong).empty());
  // One call both returns the mapped code and stores it as the last error, which the next line
  // reads back.
  EXPECT_EQ(SetLastSocketError(EADDRNOTAVAIL), kSocketErrorAddressNotAvailable);
  EXPECT_EQ(GetLastError(), kSocketErrorAddressNotAvailable);
}

TEST(SocketEventSet, WakesEndTheWaitOnceAndATimeoutEndsItWithNothing) {
  SocketEventSet events;
  ASSERT_TRUE(events.IsValid());
  EXPECT_EQ(events.Wait(10), WaitOutcome::kTimeout);
  events.Wake();
  events.Wake();
  EXPECT_EQ(events.Wait(1000), WaitOutcome::kSockets);
  EXPECT_EQ(events.Wait(10), WaitOutcome::kTimeout) << "two wakes before a wait end it once";
  events.WakeTimers();
  EXPECT_EQ(events.Wait(1000), WaitOutcome::kTimers);
  // With both kinds of wake pending the wait reports kSockets. That single wait also uses up the
  // timer wake, since the one after it times out.
  events.WakeTimers();
  events.Wake();
  EXPECT_EQ(events.Wait(1000), WaitOutcome::kSockets);
  EXPECT_EQ(events.Wait(10), WaitOutcome::kTimeout);
}

TEST(SocketEventSet, ReadIsRecordedOnceUntilAReceiveReEnablesIt) {
  SocketEventSet events;
  Socket socket = BoundUdp();
  ASSERT_EQ(events.Select(socket, kEventRead), 0);
  SendTo(socket, 10);
  // Both datagrams are queued before the first wait, yet they count as a single READ.
  SendTo(socket, 10);
  EXPECT_EQ(NextEvents(events, socket).events, kEventRead);
  EXPECT_EQ(events.Wait(30), WaitOutcome::kTimeout) << "READ stays off until a receive";
  char buffer[64];
  sockaddr_in sender{};
  // This receive takes the first datagram and turns READ back on. The second is already queued, so
  // READ is recorded again without a new arrival.
  EXPECT_EQ(socket.RecvFrom(buffer, sizeof(buffer), &sender), 10);
  EXPECT_EQ(NextEvents(events, socket).events, kEventRead) << "a datagram is still waiting";
  EXPECT_EQ(socket.RecvFrom(buffer, sizeof(buffer), &sender), 10);
  // With the queue empty the receive fails at once rather than blocking. It may turn READ on
  // again, but nothing is readable, so the last wait times out.
  EXPECT_EQ(socket.RecvFrom(buffer, sizeof(buffer), &sender), -1);
  EXPECT_EQ(GetLastError(), kSocketErrorWouldBlock);
  EXPECT_EQ(events.Wait(30), WaitOutcome::kTimeout);
}

TEST(SocketEventSet, AnOversizedDatagramFailsWholeAndTheNextOneArrives) {
  Socket socket = BoundUdp();
  SendTo(socket, 2000);
  SendTo(socket, 100);
  // A datagram of 2000 bytes does not fit into 1472, so the receive returns -1 instead of a
  // cut-off prefix. The oversized datagram is still consumed, otherwise the second receive would
  // meet it again instead of the 100 bytes.
  char buffer[1472];
  sockaddr_in sender{};
  EXPECT_EQ(socket.RecvFrom(buffer, sizeof(buffer), &sender), -1);
  EXPECT_EQ(GetLastError(), kSocketErrorMessageTooLong);
  EXPECT_EQ(socket.RecvFrom(buffer, sizeof(buffer), &sender), 100);
}

TEST(SocketEventSet, ARefusedConnectIsConnectWithItsError) {
  SocketEventSet events;
  sockaddr_in refusing{};
  {
    // The probe claims a port the kernel considers free and gives it up at the end of this scope.
    // Nothing listens there any more, so a connect to it is refused.
    Socket probe = Listener();
    refusing = LocalAddress(probe);
  }
  Socket socket = Socket::Create(SocketType::kStream);
  ASSERT_EQ(events.Select(socket, kEventRead | kEventWrite | kEventClose | kEventConnect), 0);
  EXPECT_EQ(events.Wait(30), WaitOutcome::kTimeout) << "an unconnected socket reports nothing";
  // A connect in progress is reported as would-block, not as a failure. The refusal arrives later
  // through the event set.
  EXPECT_EQ(socket.Connect(Sa(refusing), sizeof(refusing)), -1);
  EXPECT_EQ(GetLastError(), kSocketErrorWouldBlock);
  const NetworkEvents out = NextEvents(events, socket);
  // WRITE and CLOSE were selected too, but a failed connect must appear as CONNECT alone, with the
  // reason in connectError.
  EXPECT_EQ(out.events, kEventConnect);
  EXPECT_EQ(out.connectError, kSocketErrorConnectionRefused);
  EXPECT_EQ(events.Wait(30), WaitOutcome::kTimeout);
}

TEST(SocketEventSet, AConnectGivesConnectAndWriteAndAPeerCloseGivesCloseOnce) {
  SocketEventSet events;
  Socket listener = Listener();
  const sockaddr_in address = LocalAddress(listener);
  Socket socket = Socket::Create(SocketType::kStream);
  ASSERT_EQ(events.Select(socket, kEventRead | kEventWrite | kEventOob | kEventClose | kEventConnect), 0);
  // A loopback connect may finish inside the call. CONNECT is then not recorded, because the
  // caller already has its answer, and only WRITE follows; otherwise both come together.
  const bool connectedAtOnce = socket.Connect(Sa(address), sizeof(address)) == 0;
  NetworkEvents out = NextEvents(events, socket);
  EXPECT_EQ(out.events, connectedAtOnce ? kEventWrite : kEventConnect | kEventWrite);
  EXPECT_EQ(out.connectError, 0u);

  sockaddr_in peerAddress{};
  Socket peer = listener.Accept(&peerAddress);
  ASSERT_TRUE(peer.IsValid());
  // The peer sends and closes before the next wait, so the data and the end of the stream are both
  // there and one enumeration returns READ with CLOSE.
  ASSERT_EQ(peer.Send("abc", 3), 3);
  peer.Close();
  out = NextEvents(events, socket);
  EXPECT_EQ(out.events, kEventRead | kEventClose);
  EXPECT_EQ(out.closeError, 0u);
  char buffer[8];
  // Takes all three bytes and turns READ back on. What stays readable afterwards is the end of the
  // stream, which the last Recv reports as 0.
  EXPECT_EQ(socket.Recv(buffer, sizeof(buffer)), 3);
  // The end of the stream keeps the socket readable; CLOSE is not recorded again.
  out = NextEvents(events, socket);
  EXPECT_EQ(out.events, kEventRead);
  EXPECT_EQ(socket.Recv(buffer, sizeof(buffer)), 0);
}

TEST(SocketEventSet, ABlockedSendReEnablesWrite) {
  SocketEventSet events;
  Socket socket = BoundUdp();
  ASSERT_EQ(events.Select(socket, kEventRead | kEventWrite), 0);
  EXPECT_EQ(NextEvents(events, socket).events, kEventWrite) << "writable once when selected";
  EXPECT_EQ(events.Wait(30), WaitOutcome::kTimeout);
  const sockaddr_in to = LocalAddress(socket);
  {
    // Makes one SendTo fail with EAGAIN, which spares the test from having to fill a real send
    // buffer.
    ScopedSocketFault fault(SocketCall::kSendTo, EAGAIN, 1);
    EXPECT_EQ(socket.SendTo("x", 1, Sa(to), sizeof(to)), -1);
    EXPECT_EQ(GetLastError(), kSocketErrorWouldBlock);
    EXPECT_EQ(fault.Hits(), 1u);
  }
  // The socket was writable all along, so WRITE comes back only because the would-block send
  // turned it on again. Without that a sender waiting for WRITE would stall.
  EXPECT_EQ(NextEvents(events, socket).events, kEventWrite);
}

TEST(SocketEventSet, AcceptingOutOfDescriptorsPausesAcceptInsteadOfSpinning) {
  SocketEventSet events;
  Socket listener = Listener();
  ASSERT_EQ(events.Select(listener, kEventAccept), 0);
  const sockaddr_in address = LocalAddress(listener);
  Socket client = Socket::Create(SocketType::kStream);
  ASSERT_EQ(client.Connect(Sa(address), sizeof(address)), 0);
  EXPECT_EQ(NextEvents(events, listener).events, kEventAccept);
  {
    // The injected EMFILE replaces the real accept, so the connection stays in the backlog and the
    // listener stays ready. Turning ACCEPT back on at once would make the loop wake and fail over
    // and over.
    ScopedSocketFault fault(SocketCall::kAccept, EMFILE, 1);
    EXPECT_FALSE(listener.Accept(nullptr).IsValid());
    EXPECT_EQ(GetLastError(), kSocketErrorTooManyOpenSockets);
  }
  const auto failed = std::chrono::steady_clock::now();
  // The limit is 1000 ms, but the end of the pause also ends the wait and is reported as kTimeout.
  // Callers must therefore not take kTimeout as proof that their whole limit has passed.
  EXPECT_EQ(events.Wait(1000), WaitOutcome::kTimeout) << "the pause ends the wait, no event";
  EXPECT_GE(std::chrono::steady_clock::now() - failed, 90ms);
  EXPECT_EQ(NextEvents(events, listener).events, kEventAccept) << "the connection still waits";
  EXPECT_TRUE(listener.Accept(nullptr).IsValid());
}

TEST(SocketEventSet, FaultsServeChosenCallsOnChosenDescriptors) {
  Socket first = BoundUdp();
  Socket second = BoundUdp();
  const sockaddr_in to = LocalAddress(first);
  // The fault is limited to two calls on the second descriptor. The send on first goes through and
  // does not use up the count; the next two on second fail, and the third reaches the real socket.
  ScopedSocketFault fault(SocketCall::kSendTo, ECONNRESET, 2, second.Fd());
  EXPECT_EQ(first.SendTo("x", 1, Sa(to), sizeof(to)), 1);
  EXPECT_EQ(second.SendTo("x", 1, Sa(to), sizeof(to)), -1);
  EXPECT_EQ(GetLastError(), kSocketErrorConnectionReset);
  EXPECT_EQ(second.SendTo("x", 1, Sa(to), sizeof(to)), -1);
  EXPECT_EQ(second.SendTo("x", 1, Sa(to), sizeof(to)), 1) << "two calls only";
  EXPECT_EQ(fault.Hits(), 2u);
}

TEST(SocketEventSet, SelectingNothingForgetsTheSocket) {
  SocketEventSet events;
  Socket socket = BoundUdp();
  ASSERT_EQ(events.Select(socket, kEventRead), 0);
  SendTo(socket, 1);
  // This wait records READ before the selection is dropped, so the test covers a stale record as
  // well as later readiness.
  ASSERT_EQ(events.Wait(1000), WaitOutcome::kSockets);
  ASSERT_EQ(events.Select(socket, 0), 0);
  NetworkEvents out;
  // Enumerating a deselected socket still succeeds but yields nothing. The unread datagram must
  // not wake the following wait either.
  EXPECT_TRUE(events.EnumEvents(socket, out));
  EXPECT_EQ(out.events, 0u);
  EXPECT_EQ(events.Wait(30), WaitOutcome::kTimeout);
  {
    // A failing Select returns -1 and leaves its reason in the last error, where ENOMEM becomes
    // kSocketErrorNoBuffers.
    ScopedSocketFault fault(SocketCall::kEventSelect, ENOMEM, 1);
    EXPECT_EQ(events.Select(socket, kEventRead), -1);
    EXPECT_EQ(GetLastError(), kSocketErrorNoBuffers);
  }
}

}  // namespace

// A loop that has only ever seen one socket ready at a time, then sees them all ready in one pass
// (a loaded machine holding the loop back), arms them all again without allocating.
TEST(SocketEventSet, APassWithEverySocketReadyAllocatesNothing) {
  constexpr size_t kSockets = 16;
  SocketEventSet events;
  std::vector<Socket> sockets;
  for (size_t i = 0; i < kSockets; ++i) {
    // The vector grows while its sockets are already selected, so a registration has to survive
    // the Socket object being moved.
    sockets.push_back(BoundUdp());
    ASSERT_EQ(events.Select(sockets.back(), kEventRead), 0);
  }
  char buffer[64];
  sockaddr_in sender{};
  // Receives until a call fails, which leaves the queue empty and READ enabled for the next pass.
  const auto drainAll = [&] {
    for (Socket& socket : sockets) {
      NetworkEvents out;
      EXPECT_TRUE(events.EnumEvents(socket, out));
      while (socket.RecvFrom(buffer, sizeof(buffer), &sender) > 0) {
      }
    }
  };
  // Warms the set up with one ready socket per pass. Storage sized by the sockets seen ready so
  // far would then be too small for the 16 that follow.
  for (int pass = 0; pass < 4; ++pass) {
    SendTo(sockets[0], 1);
    ASSERT_EQ(events.Wait(1000), WaitOutcome::kSockets);
    drainAll();
  }
  // Two passes: the deferred arms are kept in two lists that take turns.
  for (int pass = 0; pass < 2; ++pass) {
    // All sends happen before counting starts, so the sockets and strings they create are not
    // charged to the loop.
    for (Socket& socket : sockets) SendTo(socket, 1);
    test_support::AllocationWindow window;
    test_support::ThisThreadAllocations loop;
    ASSERT_EQ(events.Wait(1000), WaitOutcome::kSockets);
    size_t ready = 0;
    for (Socket& socket : sockets) {
      NetworkEvents out;
      EXPECT_TRUE(events.EnumEvents(socket, out));
      if (out.events != 0) ++ready;
      while (socket.RecvFrom(buffer, sizeof(buffer), &sender) > 0) {
      }
    }
    // One Wait must have recorded all 16 sockets; with fewer, the allocation count below would not
    // cover the full pass.
    EXPECT_EQ(ready, kSockets);
    // The count is read after the receives, so it covers the wait, the enumeration and the
    // re-enabling of READ.
    EXPECT_EQ(loop.Count(), 0u) << "pass " << pass;
  }
}
