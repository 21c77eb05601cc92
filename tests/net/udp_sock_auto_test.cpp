// The self-reopening UDP socket without waiting for its opener: the refusals and their texts, the
// state without an inner socket, and what a receiver compares its source with.

#include "net/udp/udp_sock_auto.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/loop/net_manager.h"
#include "support/free_port.h"
#include "support/recording_receiver.h"
#include "support/stream_debug_log.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;

class UdpSockAutoTest : public ::testing::Test {
 protected:
  // Declared before the loop, so it is built first and destroyed last: the log capture outlives
  // the loop.
  net_test::ScopedStreamDebugLog _log;
  NetManager _loop{L"Ingest", true, false};
};

// The size check must come first: for a text shorter than the ending, the unsigned subtraction
// would wrap and compare() would throw. For "abc" and "bc" it compares 2 characters from position
// 1.
bool EndsWith(const std::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(UdpSockAutoTest, AFailedOpenWaitsForItsReopenAndRefusesWhatNeedsASocket) {
  auto socket = UdpSockAuto::Create(_loop);
  UdpSockOpenParams params;
  // An address reserved for documentation, which no interface should carry, so bind() fails
  // without another socket having to hold the port.
  params.LocalAddr = SockAddr(L"192.0.2.1", 5000);
  ErrInfo opened = socket->Open(params);
  ASSERT_FALSE(opened.IsOk());
  EXPECT_NE(opened.GetErrorText().find(L"bind() has failed to \"192.0.2.1:5000\""), std::wstring::npos);
  EXPECT_NE(opened.GetErrorText().find(L"OpenErrState', ErrCount = 1"), std::wstring::npos)
      << opened.GetErrorText().c_str();
  opened.MarkHandled();
  EXPECT_EQ(socket->GetActiveSock(), nullptr);
  EXPECT_EQ(socket->GetNetManager(), &_loop);

  // The failed open left a reopen pending, and that alone refuses a second open, though there is
  // still no inner socket.
  const ErrInfo again = socket->Open(params);
  EXPECT_TRUE(EndsWith(again.GetErrorText(), L": RecvAddr=\"192.0.2.1:5000\": Open() - Reopen already requested"))
      << again.GetErrorText().c_str();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(again.GetErrorText().rfind(L"UdpSockAuto(", 0), 0u);
  const ErrInfo sent = socket->Send("x", 1, SockAddr(L"127.0.0.1", 9));
  EXPECT_EQ(sent.GetErrorText().rfind(L"Send() - socket not opened", 0), 0u);
  const ErrInfo address = socket->SetSendAddr(SockAddr(L"127.0.0.1", 9));
  EXPECT_TRUE(EndsWith(address.GetErrorText(), L"SetSendAddr() - socket not opened"));
  // The refused address was not kept in the parameters either.
  EXPECT_FALSE(socket->GetOpenParams().SendAddr.IsSet());

  // Closed, the socket no longer waits and can be opened anew.
  socket->Close();
  params.LocalAddr = SockAddr(L"127.0.0.1", 0);
  EXPECT_TRUE(socket->Open(params).IsOk());
}

TEST_F(UdpSockAutoTest, AnOpenSocketRefusesASecondOpenAndNamesItsInnerSocketAsTheSource) {
  auto receiver = std::make_shared<net_test::RecordingReceiver>();
  auto socket = UdpSockAuto::Create(_loop);
  UdpSockOpenParams params;
  // A concrete port rather than 0, because the same parameters serve below as the destination.
  params.LocalAddr = SockAddr(L"127.0.0.1", test_support::FreeUdpPort());
  params.Receiver = receiver;
  ASSERT_TRUE(socket->Open(params).IsOk());
  ASSERT_NE(socket->GetActiveSock(), nullptr);
  EXPECT_NE(socket->GetActiveSock(), socket.get());
  const ErrInfo again = socket->Open(params);
  EXPECT_TRUE(EndsWith(again.GetErrorText(), L"Open() - Socket already opened")) << again.GetErrorText().c_str();

  // The socket's own address becomes its default destination, so the send with an empty address
  // comes back to its own receiver.
  EXPECT_TRUE(socket->SetSendAddr(params.LocalAddr).IsOk());
  EXPECT_TRUE(socket->Send("to myself", 9, SockAddr()).IsOk());
  ASSERT_TRUE(receiver->WaitForDatagrams(1, 5s));
  // Compared before Close(), after which GetActiveSock() returns null.
  EXPECT_EQ(receiver->Datagrams()[0].source, socket->GetActiveSock());
  socket->Close();
  EXPECT_EQ(socket->GetActiveSock(), nullptr);
  // A destination is given here, so the refusal comes from the closed socket and not from a
  // lacking address.
  const ErrInfo closed = socket->Send("x", 1, params.LocalAddr);
  EXPECT_EQ(closed.GetErrorText().rfind(L"Send() - socket not opened", 0), 0u);
}

}  // namespace
