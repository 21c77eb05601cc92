// The socket service loop over real loopback descriptors: what each socket is dispatched (one READ
// for an unread datagram without spinning, CLOSE alone for a refused connect, CONNECT from the
// connect-check mark, one CONNECT per accepted connect), the table and its log lines, failures of
// the event layer, the lifecycle and the post-processing ring.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/support/realtime_switch.h"
#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"
#include "foundation/threads/timed_lock_guard.h"
#include "foundation/usage_counters/usage_counter_access.h"
#include "foundation/usage_counters/usage_counter_manager_interface.h"
#include "net/loop/callback_job.h"
#include "net/loop/net_manager.h"
#include "platform/sockets/socket_faults.h"
#include "support/stream_debug_log.h"
#include "support/test_sock.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;
using net_test::ScopedStreamDebugLog;
using net_test::TestSock;

constexpr uint32_t kTcpMask = kSockEventRead | kSockEventWrite | kSockEventOob | kSockEventClose | kSockEventConnect;

void SendDatagram(uint16_t port, const char* text = "x") {
  platform::Socket sender = platform::Socket::Create(platform::SocketType::kDatagram);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  ASSERT_EQ(sender.SendTo(text, strlen(text), reinterpret_cast<const sockaddr*>(&to), sizeof(to)),
            static_cast<ssize_t>(strlen(text)));
}

class NetManagerTest : public ::testing::Test {
 protected:
  ScopedStreamDebugLog _log;
};

// The machine's clock with the wall clock held in the middle of a minute: a failure that is
// logged at most once per calendar minute is then logged once, at whatever time the test runs.
class MidMinuteClock final : public foundation::Clock {
 public:
  uint64_t PerfCounter() const noexcept override { return foundation::RealClock::ReadPerfCounter(); }
  int64_t WallTime100ns() const noexcept override {
    return foundation::ManualClock::kDefaultWallTime100ns + 30 * foundation::kWallTicksPerSecond;
  }
  bool WaitStep(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadline) override {
    return _real.WaitStep(lock, cv, deadline);
  }

 private:
  foundation::RealClock _real;
};

TEST_F(NetManagerTest, AnUnreadDatagramGivesOneReadAndTheLoopRests) {
  NetManager loop(L"Ingest", true, false);
  auto socket = TestSock::Make(loop, kSockEventRead);
  ASSERT_TRUE(socket->OpenUdp());
  SendDatagram(socket->LocalPort());
  ASSERT_TRUE(socket->WaitFor(kSockEventRead, 1, 5s));

  const uint32_t tid = loop.GetServiceThreadId();
  const auto before = net_test::ThreadCpuTime(tid);
  // Real time: the loop's CPU time over a second of an idle wait.
  std::this_thread::sleep_for(1s);
  const auto spent = net_test::ThreadCpuTime(tid) - before;
  EXPECT_LT(spent, 20ms) << "the loop spins on a datagram nobody reads";
  EXPECT_EQ(socket->Count(kSockEventRead), 1u);

  // A receive re-enables READ: the datagram still waiting is reported again.
  SendDatagram(socket->LocalPort());
  char buffer[16];
  {
    TimedLockGuard guard(socket->GetMutex());
    ASSERT_EQ(socket->GetSocket().Recv(buffer, sizeof(buffer)), 1);
  }
  EXPECT_TRUE(socket->WaitFor(kSockEventRead, 2, 5s));
}

TEST_F(NetManagerTest, ASocketThatReadsDryGetsReadForEveryLaterDatagram) {
  NetManager loop(L"Ingest", true, false);
  auto socket = TestSock::Make(loop, kSockEventRead);
  std::atomic<int> read{0};
  socket->SetHandler([&](TestSock& self, uint32_t events) {
    if ((events & kSockEventRead) == 0) return;
    char buffer[16];
    while (self.GetSocket().RecvFrom(buffer, sizeof(buffer), nullptr) >= 0) ++read;
  });
  ASSERT_TRUE(socket->OpenUdp());
  for (int i = 1; i <= 5; ++i) {
    SendDatagram(socket->LocalPort());
    ASSERT_TRUE(test_support::WaitFor([&] { return read.load() >= i; }, 5s));
    ASSERT_EQ(read.load(), i);
  }
}

TEST_F(NetManagerTest, ARefusedConnectGivesCloseAlone) {
  NetManager loop(L"Ingest", true, false);
  auto socket = TestSock::Make(loop, kTcpMask, kSocketKindTcp);
  ASSERT_TRUE(socket->ConnectTcp(net_test::RefusingAddress()));
  ASSERT_TRUE(socket->WaitFor(kSockEventClose, 1, 5s));
  const auto dispatches = socket->Dispatches();
  for (const auto& dispatch : dispatches) {
    if (dispatch.events & kSockEventClose) {
      EXPECT_EQ(dispatch.events, kSockEventClose);
    }
    EXPECT_EQ(dispatch.events & kSockEventConnect, 0u);
  }
}

TEST_F(NetManagerTest, TheConnectCheckMarkGivesConnectOnTheNextPassWhileConnecting) {
  NetManager loop(L"Ingest", true, false);
  auto connecting = TestSock::Make(loop, kSockEventRead, kSocketKindTcp);
  auto idle = TestSock::Make(loop, kSockEventRead, kSocketKindTcp);
  ASSERT_TRUE(connecting->OpenUdp());
  ASSERT_TRUE(idle->OpenUdp());
  connecting->SetConnecting(true);
  loop.MarkSocketAndWake(*connecting);
  loop.MarkSocketAndWake(*idle);
  ASSERT_TRUE(connecting->WaitFor(kSockEventConnect, 1, 5s));
  // The mark is cleared: further passes give no CONNECT, and a socket not connecting gets none.
  const size_t passes = idle->Count(0);
  loop.Wake();
  ASSERT_TRUE(idle->WaitFor(0, passes + 1, 5s));
  EXPECT_EQ(connecting->Count(kSockEventConnect), 1u);
  EXPECT_EQ(idle->Count(kSockEventConnect), 0u);
}

TEST_F(NetManagerTest, AThousandConnectsEachGiveOneConnectAndNoClose) {
  net_test::LoopbackListener listener;
  NetManager loop(L"Ingest", true, false);
  std::vector<std::shared_ptr<TestSock>> sockets;
  for (int i = 0; i < 1000; ++i) {
    sockets.push_back(TestSock::Make(loop, kTcpMask, kSocketKindTcp));
    ASSERT_TRUE(sockets.back()->ConnectTcp(listener.Address())) << i;
  }
  for (const auto& socket : sockets) ASSERT_TRUE(socket->WaitFor(kSockEventConnect, 1, 5s));
  loop.Wake();
  // Real time: a second connect or a close would have come within this pause.
  std::this_thread::sleep_for(100ms);
  for (const auto& socket : sockets) {
    EXPECT_EQ(socket->Count(kSockEventConnect), 1u);
    EXPECT_EQ(socket->Count(kSockEventClose), 0u);
  }
  EXPECT_EQ(loop.GetNumSockets(), 1000u);
}

TEST_F(NetManagerTest, ATcpSocketRegisteredBeforeItConnectsIsNotClosed) {
  // Linux shows a socket that never connected as hung up; that is no CLOSE.
  NetManager loop(L"Ingest", true, false);
  auto socket = TestSock::Make(loop, kTcpMask, kSocketKindTcp);
  socket->CreateDescriptor(platform::SocketType::kStream);
  ASSERT_TRUE(loop.InstallSocketEventHandling(*socket));
  ASSERT_TRUE(socket->WaitFor(0, 1, 5s));
  loop.Wake();
  ASSERT_TRUE(socket->WaitFor(0, 2, 5s));
  EXPECT_EQ(socket->Count(kSockEventClose), 0u);
  const uint32_t tid = loop.GetServiceThreadId();
  const auto before = net_test::ThreadCpuTime(tid);
  // Real time: the loop's CPU time over 300 ms.
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(net_test::ThreadCpuTime(tid) - before, 10ms);
}

TEST_F(NetManagerTest, APeerCloseIsReportedOnce) {
  net_test::LoopbackListener listener;
  NetManager loop(L"Ingest", true, false);
  auto socket = TestSock::Make(loop, kTcpMask, kSocketKindTcp);
  ASSERT_TRUE(socket->ConnectTcp(listener.Address()));
  ASSERT_TRUE(socket->WaitFor(kSockEventConnect, 1, 5s));
  const int peer = listener.AcceptOne();
  ASSERT_GE(peer, 0);
  close(peer);
  ASSERT_TRUE(socket->WaitFor(kSockEventClose, 1, 5s));
  const size_t passes = socket->Count(0);
  loop.Wake();
  ASSERT_TRUE(socket->WaitFor(0, passes + 1, 5s));
  EXPECT_EQ(socket->Count(kSockEventClose), 1u);
}

TEST_F(NetManagerTest, AFailedEventQueryReachesTheOwnerAndTheSocketStays) {
  NetManager loop(L"Ingest", true, false);
  auto socket = TestSock::Make(loop, kSockEventRead);
  ASSERT_TRUE(socket->OpenUdp());
  {
    platform::ScopedSocketFault fault(platform::SocketCall::kEnumEvents, ENOBUFS, 1, socket->GetHandle());
    loop.Wake();
    // The owner hears of the failure after the failed call returns: wait for the report itself.
    ASSERT_TRUE(test_support::WaitFor([&] { return !socket->OwnerErrors().empty(); }, 5s));
    EXPECT_EQ(fault.Hits(), 1u);
  }
  ASSERT_EQ(socket->OwnerErrors().size(), 1u);
  EXPECT_EQ(socket->OwnerErrors()[0], L"WSAEnumNetworkEvents failed");
  EXPECT_EQ(loop.GetNumSockets(), 1u);
  SendDatagram(socket->LocalPort());
  EXPECT_TRUE(socket->WaitFor(kSockEventRead, 1, 5s));
}

TEST_F(NetManagerTest, AFailingWaitIsLoggedAndBacksOffInsteadOfSpinning) {
  MidMinuteClock clock;
  foundation::ScopedClock useClock(clock);
  NetManager loop(L"Ingest", true, false);
  auto socket = TestSock::Make(loop, kSockEventRead);
  ASSERT_TRUE(socket->OpenUdp());
  {
    platform::ScopedSocketFault fault(platform::SocketCall::kWait, ENOMEM);
    loop.Wake();
    ASSERT_TRUE(_log.Log().WaitForLine(L"Wait for socket events failed", 5s)) << _log.Log().Dump();
    const uint32_t tid = loop.GetServiceThreadId();
    const auto before = net_test::ThreadCpuTime(tid);
    // Real time: the loop's CPU time over half a second after the failure.
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(net_test::ThreadCpuTime(tid) - before, 100ms);
    // Logged once a minute, not once a wait.
    EXPECT_EQ(_log.Log().CountLines(L"Wait for socket events failed"), 1u);
  }
  SendDatagram(socket->LocalPort());
  EXPECT_TRUE(socket->WaitFor(kSockEventRead, 1, 5s));
  EXPECT_TRUE(_log.Log().WaitForLine(L"ErrState: Error->OK, Info='NetManager::Wait'", 5s)) << _log.Log().Dump();
}

TEST_F(NetManagerTest, LifecycleLinesAndARefusedRealtimePriority) {
  test_support::RealtimeSwitch realtimeOff(false);
  {
    NetManager loop(L"Ingest", true, true);
    ASSERT_TRUE(_log.Log().WaitForLine(L"NetManager \"Ingest\" post processing thread started", 5s));
    ASSERT_TRUE(_log.Log().WaitForLine(L"NetManager \"Ingest\" started; service thread ID=", 5s));
    EXPECT_TRUE(_log.Log().HasLine(L"NetManager \"Ingest\" created; statistic is ON; logging is OFF; watcher WinSock2"));
    // Real-time scheduling refused: the loop says so and runs.
    EXPECT_TRUE(_log.Log().WaitForLines(L"Can not set realtime priority", 2, 5s)) << _log.Log().Dump();
    EXPECT_TRUE(_log.Log().HasLine(L"Network::NetManager::Process"));
    EXPECT_TRUE(_log.Log().HasLine(L"Network::NetManager::PostProcess"));
    EXPECT_TRUE(loop.IsRunning());
  }
  for (const wchar_t* line : {L"NetManager \"Ingest\" proceed to stop and cleanup", L"NetManager \"Ingest\" main thread ended",
                              L"NetManager \"Ingest\" post processing thread ended", L"NetManager \"Ingest\" destroyed"}) {
    EXPECT_EQ(_log.Log().CountLines(line), 1u) << WideToUtf8(line);
  }
}

TEST_F(NetManagerTest, SwitchesComeFromTheLogStreams) {
  _log.Log().SetStream(L"NetManager-Ingest", true);
  _log.Log().SetStream(L"NetManager-Ingest-Stat", false);
  { NetManager loop(L"Ingest", false, false); }
  EXPECT_TRUE(_log.Log().HasLine(L"NetManager \"Ingest\" created; statistic is OFF; logging is ON"));
  _log.Log().SetStream(L"NetManager-Stat", false);
  _log.Log().SetLoggingLevel(3);
  { NetManager loop(L"Other", false, false); }
  EXPECT_TRUE(_log.Log().HasLine(L"NetManager \"Other\" created; statistic is OFF; logging is OFF"));
}

TEST_F(NetManagerTest, StopClosesEverySocketAndStartRunsWithAnEmptyTable) {
  NetManager loop(L"Ingest", true, false);
  auto socket = TestSock::Make(loop, kSockEventRead);
  ASSERT_TRUE(socket->OpenUdp());
  loop.Stop();
  EXPECT_FALSE(loop.IsRunning());
  EXPECT_FALSE(socket->IsHandleValid());
  EXPECT_EQ(loop.GetNumSockets(), 0u);
  loop.Stop();  // nothing
  ASSERT_TRUE(loop.Start());
  EXPECT_EQ(loop.GetNumSockets(), 0u);
  auto second = TestSock::Make(loop, kSockEventRead);
  ASSERT_TRUE(second->OpenUdp());
  SendDatagram(second->LocalPort());
  EXPECT_TRUE(second->WaitFor(kSockEventRead, 1, 5s));
}

TEST_F(NetManagerTest, StopOnTheLoopsOwnThreadIsRefused) {
  // Made before the loop: the handler sets it on every pass of the loop's thread until the loop stops.
  std::atomic<bool> called{false};
  NetManager loop(L"Ingest", true, false);
  auto socket = TestSock::Make(loop, kSockEventRead);
  socket->SetHandler([&](TestSock&, uint32_t) {
    if (!called.exchange(true)) loop.Stop();
  });
  ASSERT_TRUE(socket->OpenUdp());
  loop.Wake();
  ASSERT_TRUE(_log.Log().WaitForLine(L"NetManager \"Ingest\": Stop refused on the loop's own thread", 5s));
  EXPECT_TRUE(loop.IsRunning());
  const size_t passes = socket->Count(0);
  loop.Wake();
  EXPECT_TRUE(socket->WaitFor(0, passes + 1, 5s));
}

TEST_F(NetManagerTest, ASocketClosedAndOpenedAgainIsServedAgain) {
  NetManager loop(L"Ingest", true, false);
  auto socket = TestSock::Make(loop, kSockEventRead);
  ASSERT_TRUE(socket->OpenUdp());
  socket->Close();
  EXPECT_EQ(socket->GetServiceIndex(), -1);
  EXPECT_EQ(loop.GetNumSockets(), 0u);
  ASSERT_TRUE(socket->OpenUdp());
  EXPECT_NE(socket->GetServiceIndex(), -1);
  EXPECT_EQ(loop.GetNumSockets(), 1u);
  SendDatagram(socket->LocalPort());
  EXPECT_TRUE(socket->WaitFor(kSockEventRead, 1, 5s));
}

TEST_F(NetManagerTest, AddingTwiceOrNothingIsRefusedWithItsLine) {
  NetManager loop(L"Ingest", false, false);
  auto socket = TestSock::Make(loop, kSockEventRead);
  const int32_t slot = socket->GetServiceIndex();
  loop.AddSocketToService(socket);
  loop.AddSocketToService(nullptr);
  EXPECT_EQ(socket->GetServiceIndex(), slot);
  EXPECT_EQ(loop.GetNumSockets(), 1u);
  EXPECT_TRUE(_log.Log().HasLine(L"Ingest: Error: Socket  -1 (" ));
  EXPECT_TRUE(_log.Log().HasLine(L") alredy added to service as 3"));
  EXPECT_TRUE(_log.Log().HasLine(L"Ingest: Error: Attempt to add <null> socket to service"));
}

TEST_F(NetManagerTest, TableLinesWithLoggingOn) {
  _log.Log().SetStream(L"NetManager", true);
  NetManager loop(L"Ingest", false, false);
  auto socket = TestSock::Make(loop, kSockEventRead);
  EXPECT_TRUE(_log.Log().HasLine(L"Socket collection expanded: size = 128; free = 128"));
  EXPECT_TRUE(_log.Log().HasLine(L"Added to socket collection: index = #3; size = 128; free = 127"));
  ASSERT_TRUE(socket->OpenUdp());
  socket->Close();
  EXPECT_TRUE(_log.Log().HasLine(L"Removed from socket collection: index = #3; size = 128")) << _log.Log().Dump();
  EXPECT_TRUE(_log.Log().HasLine(L"Socket collection shrinked: size = 43; free = 43"));
  EXPECT_TRUE(_log.Log().HasLine(L"close socket handle"));
}

TEST_F(NetManagerTest, SocketsMadeAndDestroyedLeaveTheUsageCounterWhereItWas) {
  // Only this test gives the process a usage-counter manager, so the registration happens here.
  class RecordingCounters : public cmn::IUsageCounterManager {
   public:
    void RegisterCounter(const char* name, std::atomic<int32_t>* value, std::atomic<uint64_t>* index) override {
      ++registrations;
      registeredName = name;
      cell = value;
      index->store(7);
    }
    void IncrementCounter(uint64_t index) override {
      if (index == 7) cell->fetch_add(1);
    }
    void DecrementCounter(uint64_t index) override {
      if (index == 7) cell->fetch_sub(1);
    }
    int registrations = 0;
    std::string registeredName;
    std::atomic<int32_t>* cell = nullptr;
  };
  auto counters = std::make_shared<RecordingCounters>();
  SetEnvironmentUsageCountersProvider([counters] { return counters; });
  NetManager loop(L"Ingest", false, false);
  {
    std::vector<std::shared_ptr<TestSock>> sockets;
    for (int i = 0; i < 10; ++i) sockets.push_back(TestSock::Make(loop, kSockEventRead));
    ASSERT_NE(counters->cell, nullptr);
    EXPECT_EQ(counters->cell->load(), 10);
    for (auto& socket : sockets) socket->CreateDescriptor(platform::SocketType::kDatagram);
    for (auto& socket : sockets) socket->Close();
  }
  SetEnvironmentUsageCountersProvider(nullptr);
  EXPECT_EQ(counters->registrations, 1);
  EXPECT_EQ(counters->registeredName, "BaseSock");
  EXPECT_EQ(counters->cell->load(), 0);
}

// A job that counts its runs; one given a hold says it has begun and blocks until released.
struct JobHold {
  std::atomic<bool> begun{false};
  std::atomic<bool> held{true};
};

class CountingJob : public ICallbackJob {
 public:
  CountingJob(int32_t kind, std::atomic<int>& runs, JobHold* hold = nullptr)
      : ICallbackJob(kind), _runs(runs), _hold(hold) {}
  void Run() override {
    if (_hold != nullptr) {
      _hold->begun = true;
      EXPECT_TRUE(test_support::WaitFor([this] { return !_hold->held.load(); }, 30s));
    }
    ++_runs;
  }

 private:
  std::atomic<int>& _runs;
  JobHold* _hold;
};

TEST_F(NetManagerTest, AFullJobRingDropsUdpJobsAndHoldsTcpJobs) {
  NetManager loop(L"Ingest", true, true);
  std::atomic<int> runs{0};
  JobHold hold;
  loop.PostCallbackJob(std::make_shared<CountingJob>(kSocketKindTcp, runs, &hold));
  // The consumer takes the blocking job out of the ring and sits in it.
  ASSERT_TRUE(test_support::WaitFor([&] { return hold.begun.load(); }, 5s));
  for (size_t i = 0; i < PostRing::kSlots - 1; ++i) loop.PostCallbackJob(std::make_shared<CountingJob>(kSocketKindTcp, runs));
  loop.PostCallbackJob(std::make_shared<CountingJob>(kSocketKindUdp, runs));  // dropped at once

  std::atomic<bool> posted{false};
  std::thread producer([&] {
    loop.PostCallbackJob(std::make_shared<CountingJob>(kSocketKindTcp, runs));
    posted = true;
  });
  // Real time: a post that did not wait for room would have returned within this pause.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(posted.load()) << "a TCP job must wait for room";
  hold.held = false;
  producer.join();
  EXPECT_TRUE(posted.load());
  EXPECT_TRUE(test_support::WaitFor([&] { return runs.load() >= 8194; }, 10s));
  // Real time: the dropped UDP job, had it been kept, would have run within this pause.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs.load(), 8194);  // the blocking job, 8192 waiting, the held one; not the UDP job
}

}  // namespace
