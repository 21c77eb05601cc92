// The loop's minute statistics on a manual clock: the first report at the first change of minute,
// counters that counted nothing left out, TlsHandshake never reported, and nothing at all with the
// loop's statistics stream off.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"
#include "net/loop/net_manager.h"
#include "support/stream_debug_log.h"
#include "support/test_sock.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;

class LoopStatisticsTest : public ::testing::Test {
 protected:
  LoopStatisticsTest() { _log.Log().SetStream(L"NetManager", true); }

  // Moves to the next minute between two waits of the loop and lets it pass its report point.
  // `passes` tells how many waits the loop has finished.
  void NextMinute(NetManager& loop, const std::function<size_t()>& passes) {
    WakeAndWait(loop, passes);  // the loop has looked at the minute
    _clock.AdvanceMs(60'000);
    // The wait in progress may have begun before the move; the one after it has not.
    WakeAndWait(loop, passes);
    WakeAndWait(loop, passes);
  }
  static void WakeAndWait(NetManager& loop, const std::function<size_t()>& passes) {
    const size_t before = passes();
    loop.Wake();
    ASSERT_TRUE(WaitUntil([&] { return passes() > before; }));
  }
  void NextMinute(NetManager& loop) {
    NextMinute(loop, [this] { return _log.Log().CountLines(L"Wait for socket events"); });
  }
  static bool WaitUntil(const std::function<bool()>& done) { return test_support::WaitFor(done, 5s); }

  std::vector<std::wstring> Reports() const {
    std::vector<std::wstring> reports;
    for (const auto& line : _log.Log().Lines()) {
      if (line.text.rfind(L"STATISTICS: Ingest: IoStat:", 0) == 0) reports.push_back(line.text);
    }
    return reports;
  }

  net_test::ScopedStreamDebugLog _log;
  foundation::ManualClock _clock;
  foundation::ScopedClock _useClock{_clock};
};

TEST_F(LoopStatisticsTest, TheFirstMinuteChangeReportsTheSocketCountAndWhatWasCounted) {
  NetManager loop(L"Ingest", true, false);
  loop.Wake();
  ASSERT_TRUE(_log.Log().WaitForLine(L"Wait for socket events", 5s));
  EXPECT_TRUE(Reports().empty()) << "the first look only notes the minute";

  NextMinute(loop);
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u) << _log.Log().Dump();
  EXPECT_EQ(reports[0].substr(0, reports[0].find(L"\r\n")), L"STATISTICS: Ingest: IoStat: Sockets=0");
  EXPECT_NE(reports[0].find(L"\r\nSTATISTICS: Ingest: Wait (mks): steps="), std::wstring::npos);

  loop.AddIoStat(IoStatCounter::UdpRecvBytes, 1234);
  loop.AddIoStat(IoStatCounter::TcpSendBytes, 5);
  loop.AddStatInterval(NetStats::UdpRecv, 10, 30);
  loop.AddStatInterval(NetStats::TlsHandshake, 10, 30);
  NextMinute(loop);
  reports = Reports();
  ASSERT_EQ(reports.size(), 2u) << _log.Log().Dump();
  EXPECT_EQ(reports[1].substr(0, reports[1].find(L"\r\n")),
            L"STATISTICS: Ingest: IoStat: Sockets=0 UdpRecvBytes=1234 TcpSendBytes=5");
  EXPECT_NE(reports[1].find(L"\r\nSTATISTICS: Ingest: UdpRecv (mks): steps=1 max=2"), std::wstring::npos)
      << WideToUtf8(reports[1]);
  EXPECT_EQ(reports[1].find(L"TlsHandshake"), std::wstring::npos);

  // Every figure started afresh.
  NextMinute(loop);
  reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2].substr(0, reports[2].find(L"\r\n")), L"STATISTICS: Ingest: IoStat: Sockets=0");
  EXPECT_EQ(reports[2].find(L"UdpRecv"), std::wstring::npos);
}

TEST_F(LoopStatisticsTest, NothingWithTheLoopsStatisticsStreamOff) {
  _log.Log().SetStream(L"NetManager-Ingest-Stat", false);
  NetManager loop(L"Ingest", true, false);
  // Without statistics the loop logs no waits: a socket's dispatches count its passes.
  auto socket = net_test::TestSock::Make(loop, kSockEventRead);
  ASSERT_TRUE(socket->OpenUdp());
  const auto passes = [&] { return socket->Count(0); };
  loop.AddIoStat(IoStatCounter::UdpRecvBytes, 1234);
  NextMinute(loop, passes);
  NextMinute(loop, passes);
  EXPECT_TRUE(Reports().empty()) << _log.Log().Dump();
  EXPECT_FALSE(_log.Log().HasLine(L"STATISTICS:"));
}

}  // namespace
