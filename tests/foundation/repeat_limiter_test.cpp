#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/crash/fixed_text.h"
#include "foundation/statistics/repeat_limiter.h"
#include "foundation/statistics/repeat_reporter.h"
#include "foundation/statistics/sender_repeat_limiter.h"
#include "foundation/time/clock.h"
#include "support/counting_debug_log.h"

namespace {

using foundation::ManualClock;
using foundation::ScopedClock;

TEST(RepeatLimiterTest, OneLineASecondWithTheCountLeftOutBetween) {
  ManualClock clock;
  ScopedClock scope{clock};
  RepeatLimiter limiter;
  uint64_t left_out = 99;

  EXPECT_TRUE(limiter.Admit(left_out));
  EXPECT_EQ(left_out, 0u);
  for (int i = 0; i < 5; ++i) {
    clock.AdvanceMs(100);
    EXPECT_FALSE(limiter.Admit(left_out));
  }
  clock.AdvanceMs(499);  // 999 ms after the first line
  EXPECT_FALSE(limiter.Admit(left_out));
  clock.AdvanceMs(1);
  EXPECT_TRUE(limiter.Admit(left_out));
  EXPECT_EQ(left_out, 6u);
  clock.AdvanceMs(5000);
  EXPECT_TRUE(limiter.Admit(left_out));
  EXPECT_EQ(left_out, 0u);
  EXPECT_EQ(limiter.Total(), 9u);
}

// A flood from several threads at one instant lets exactly one line through, and the rest are
// all counted for the next one.
TEST(RepeatLimiterTest, ConcurrentFloodAdmitsOneAndCountsTheRest) {
  ManualClock clock;
  ScopedClock scope{clock};
  RepeatLimiter limiter;
  constexpr int kThreads = 4;
  constexpr int kEach = 10000;
  std::vector<int> admitted(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&limiter, &admitted, t] {
      uint64_t left_out = 0;
      for (int i = 0; i < kEach; ++i) admitted[t] += limiter.Admit(left_out) ? 1 : 0;
    });
  }
  for (auto& thread : threads) thread.join();
  int total = 0;
  for (int a : admitted) total += a;
  EXPECT_EQ(total, 1);

  clock.AdvanceMs(1000);
  uint64_t left_out = 0;
  EXPECT_TRUE(limiter.Admit(left_out));
  EXPECT_EQ(left_out, static_cast<uint64_t>(kThreads * kEach - 1));
}

}  // namespace

namespace {

// A limiter's line on a test log: the line the limiter lets through, then its kept line with the
// count of those left out, written by the reporter once the interval has passed.
class KeptLineTest : public ::testing::Test {
 protected:
  // Lets the limiter decide one occurrence and writes its line as the call sites do.
  void Occur(RepeatLimiter& limiter, const char* text) {
    uint64_t left_out = 0;
    if (!limiter.Admit(left_out)) return;
    char buffer[128];
    FixedText line(buffer, sizeof buffer);
    line.Append(text);
    limiter.Write(log_, 1, line, left_out);
  }

  const std::shared_ptr<CountingDebugLog> log_ = std::make_shared<CountingDebugLog>();
};

TEST_F(KeptLineTest, TheCountOfABurstIsSaidAfterItsIntervalWithNoFurtherLine) {
  ManualClock clock;
  ScopedClock scope{clock};
  RepeatLimiter limiter;
  for (int i = 0; i < 20000; ++i) Occur(limiter, "datagram from 127.0.0.2:5000 dropped");
  ASSERT_EQ(log_->Count(), 1u);
  clock.AdvanceMs(999);
  RepeatReporter::Instance().ReportDue();
  EXPECT_EQ(log_->Count(), 1u);  // the interval has not passed
  clock.AdvanceMs(1);
  RepeatReporter::Instance().ReportDue();
  RepeatReporter::Instance().ReportDue();
  const auto lines = log_->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, L"datagram from 127.0.0.2:5000 dropped (19999 more left out)");
  EXPECT_EQ(lines[1].level, 1);
  // The count's line starts an interval: the next occurrence within it is left out, and carries
  // only what came after the count was said.
  Occur(limiter, "datagram from 127.0.0.2:5000 dropped");
  EXPECT_EQ(log_->Count(), 2u);
  clock.AdvanceMs(1000);
  Occur(limiter, "datagram from 127.0.0.2:5000 dropped");
  EXPECT_EQ(log_->Lines().back().text, L"datagram from 127.0.0.2:5000 dropped (1 more left out)");
}

TEST_F(KeptLineTest, AnErrorToldElsewhereHasItsCountSaidInTheLog) {
  ManualClock clock;
  ScopedClock scope{clock};
  RepeatLimiter limiter;
  uint64_t left_out = 0;
  ASSERT_TRUE(limiter.Admit(left_out));
  limiter.Keep(log_, 0, L"UDP socket: recv failed");
  EXPECT_FALSE(limiter.Admit(left_out));
  EXPECT_EQ(log_->Count(), 0u);
  clock.AdvanceMs(1000);
  RepeatReporter::Instance().ReportDue();
  EXPECT_TRUE(log_->HasLine(L"UDP socket: recv failed (1 more left out)"));
}

// No kept line (the level filtered it) and no count: nothing to say; a log that has gone: the
// count is dropped and holds nothing back.
TEST_F(KeptLineTest, NothingIsSaidWithoutAKeptLineOrALog) {
  ManualClock clock;
  ScopedClock scope{clock};
  RepeatLimiter unkept;
  RepeatLimiter orphaned;
  uint64_t left_out = 0;
  ASSERT_TRUE(unkept.Admit(left_out));
  EXPECT_FALSE(unkept.Admit(left_out));
  {
    auto gone = std::make_shared<CountingDebugLog>();
    ASSERT_TRUE(orphaned.Admit(left_out));
    orphaned.Keep(gone, 0, L"gone");
    EXPECT_FALSE(orphaned.Admit(left_out));
  }
  clock.AdvanceMs(1000);
  EXPECT_FALSE(RepeatReporter::Instance().ReportDue());
  EXPECT_EQ(log_->Count(), 0u);
  EXPECT_TRUE(unkept.Admit(left_out));
  EXPECT_EQ(left_out, 1u);
}

// The reporter's own thread says the count on the real clock, about a second after the burst.
TEST_F(KeptLineTest, TheReporterThreadSaysTheCountByItself) {
  RepeatLimiter limiter;
  for (int i = 0; i < 100; ++i) Occur(limiter, "burst");
  EXPECT_TRUE(log_->WaitForContaining(L"burst (99 more left out)", 1, std::chrono::seconds(10)));
}

// Limiters made, flooded and destroyed on several threads while their counts fall due and rounds
// run (the reporter's thread and a thread that asks without pause), on the real clock with an
// interval of 50 us: the reporter never touches one that has gone (the sanitizers watch).
TEST_F(KeptLineTest, LimitersDieWhileTheirCountsArePending) {
  constexpr uint64_t kInterval = 50 * foundation::kTicksPerMillisecond / 1000;
  std::atomic<bool> done{false};
  std::thread rounds([&] {
    while (!done.load()) RepeatReporter::Instance().ReportDue();
  });
  std::vector<std::thread> owners;
  for (int t = 0; t < 4; ++t) {
    owners.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        auto limiter = std::make_unique<RepeatLimiter>(kInterval);
        for (int j = 0; j < 20; ++j) Occur(*limiter, "short-lived");
        // Every other one lives on until its count is due, so that rounds find counts to say
        // while limiters go (real time, and a short one: the race is the point).
        const auto due = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
        while (i % 2 == 0 && std::chrono::steady_clock::now() < due) {
        }
      }
    });
  }
  for (std::thread& owner : owners) owner.join();
  done = true;
  rounds.join();
  EXPECT_GE(log_->CountContaining(L"short-lived"), 1200u);
  EXPECT_GT(log_->CountContaining(L"more left out)"), 0u);
  for (const CountingDebugLog::Line& line : log_->Lines()) {
    EXPECT_TRUE(line.text == L"short-lived" || line.text.rfind(L"short-lived (", 0) == 0) << line.text;
  }
}

// Lines that name a sender: each sender's count on its own line, and the senders beyond the table
// on one shared line that says so.
TEST_F(KeptLineTest, EachSenderHasItsOwnLimiterAndTheRestShareOne) {
  ManualClock clock;
  ScopedClock scope{clock};
  SenderRepeatLimiter table;
  std::set<const RepeatLimiter*> own;
  for (uint64_t sender = 1; sender <= SenderRepeatLimiter::kSenders; ++sender) {
    RepeatLimiter& limiter = table.For(sender);
    EXPECT_EQ(&table.For(sender), &limiter);
    own.insert(&limiter);
  }
  EXPECT_EQ(own.size(), SenderRepeatLimiter::kSenders);
  RepeatLimiter& shared = table.For(100);
  EXPECT_EQ(own.count(&shared), 0u);
  EXPECT_EQ(&table.For(101), &shared);

  for (int i = 0; i < 5; ++i) Occur(table.For(1), "from one");
  for (int i = 0; i < 3; ++i) Occur(table.For(2), "from two");
  for (int i = 0; i < 4; ++i) Occur(table.For(100 + i), "from a further sender");
  clock.AdvanceMs(1000);
  RepeatReporter::Instance().ReportDue();
  EXPECT_TRUE(log_->HasLine(L"from one (4 more left out)"));
  EXPECT_TRUE(log_->HasLine(L"from two (2 more left out)"));
  EXPECT_TRUE(log_->HasLine(L"from a further sender (one line for all senders beyond the first 8)"));
  EXPECT_TRUE(
      log_->HasLine(L"from a further sender (one line for all senders beyond the first 8) (3 more left out)"));
  EXPECT_EQ(table.Total(), 12u);
}

}  // namespace
