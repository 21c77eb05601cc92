/*
 * Checks the validity rules of two settings types: a transport that is either UDP addresses or a
 * named pipe with its manager, and the manager info with its sample rate, packet size and receive
 * window. The transport test takes one object through several mode changes, so it also shows what
 * a change clears and what it leaves. The manager info test runs a table of values and compares
 * the exact error texts.
 */
#include <gtest/gtest.h>

#include "net/rtp/manager/rtp_manager_info.h"
#include "net/rtp/rtp_transport_params.h"
#include "support/counting_debug_log.h"

namespace {

using namespace Network;

TEST(RtpTransportParamsTest, UdpAndPipeModes) {
  ScopedCountingDebugLog log;
  RtpTransportParams transport;
  EXPECT_FALSE(transport.IsValid());
  transport.SetUdp(L"127.0.0.1", L"", 5004);
  EXPECT_TRUE(transport.IsValid());
  EXPECT_FALSE(transport.Address2.IsSet());
  transport.SetUdp(L"", L"", 5004);
  EXPECT_FALSE(transport.IsValid());

  transport.SetPipe(nullptr, L"pipe");
  EXPECT_FALSE(transport.IsValid());
  EXPECT_TRUE(transport.UseTcp);
  transport.SetUdp(L"127.0.0.1", L"", 5004);
  EXPECT_FALSE(transport.UseTcp);
  EXPECT_EQ(transport.PipeManager, nullptr);
  // Going back to UDP clears the manager but keeps the pipe name, which does not affect validity
  // in that mode.
  EXPECT_EQ(transport.PipeName, L"pipe");
  EXPECT_TRUE(transport.IsValid());

  auto* const manager = reinterpret_cast<PacketPipeManager*>(&transport);  // only compared, never used
  RtpTransportParams pipe;
  pipe.SetPipe(manager, L"");
  EXPECT_FALSE(pipe.IsValid());
  pipe.SetPipe(manager, L"to_tcp");
  EXPECT_TRUE(pipe.IsValid());
  EXPECT_FALSE(pipe.Address1.IsSet());

  // SyncSend and SendQueueLength do not take part in the comparison, while RecvDelayMax does.
  RtpTransportParams other = transport;
  other.SyncSend = false;
  other.SendQueueLength = 7;
  EXPECT_TRUE(other == transport);
  other.RecvDelayMax = 10;
  EXPECT_FALSE(other == transport);
}

TEST(RtpTransportParamsTest, ManagerInfoChecks) {
  struct Case {
    uint32_t sampleFreq, packetSize, bufferSize, startPos;
    const wchar_t* error;  // empty: valid
  };
  // The start is a slot index, so with 9 slots 8 is the highest valid one and 9 is refused. When
  // rate and packet size are both 0, the rate is the error reported.
  const Case cases[] = {
      {48000, 48, 9, 5, L""},
      {48000, 48, 1, 0, L""},
      {0, 0, 9, 5, L"SampleFreq con not be 0"},
      {48000, 0, 9, 5, L"PacketSmplSize rate con not be 0"},
      // A window without a slot, or a start outside it, would lose the lock on every packet.
      {48000, 48, 0, 0, L"RecvBufferSize can not be 0"},
      {48000, 48, 9, 9, L"RecvStartPos must be below RecvBufferSize"},
      {48000, 48, 4, 5, L"RecvStartPos must be below RecvBufferSize"},
  };
  for (const Case& c : cases) {
    RtpManagerInfo info;
    info.SampleFreq = c.sampleFreq;
    info.PacketSmplSize = c.packetSize;
    info.RecvBufferSize = c.bufferSize;
    info.RecvStartPos = c.startPos;
    const ErrInfo result = info.IsValid();
    result.MarkHandled();
    EXPECT_EQ(result.IsOk(), *c.error == 0) << c.error;
    EXPECT_EQ(result.GetErrorText(), c.error);
    // The method name is filled in for valid settings too, not just for errors.
    EXPECT_STREQ(result.GetMethod(), "Network::RtpManagerInfo::IsValid");
  }
  const RtpManagerInfo defaults;
  EXPECT_EQ(defaults.RecvBufferSize, 9u);
  EXPECT_EQ(defaults.RecvStartPos, 5u);
  EXPECT_FALSE(defaults.AutoReopen);
  EXPECT_TRUE(defaults.RecvChans.empty() && defaults.SendChans.empty());
}

}  // namespace
