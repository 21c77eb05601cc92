#include <gtest/gtest.h>

#include <string>

#include "foundation/errors/err_info.h"
#include "foundation/statistics/error_state.h"
#include "foundation/time/clock.h"
#include "support/counting_debug_log.h"

namespace {

using foundation::ManualClock;
using foundation::ScopedClock;

constexpr int64_t kSecond = 10'000'000LL;
// 2024-01-01 10:00:00 UTC.
constexpr int64_t kTen = ManualClock::kDefaultWallTime100ns + 10 * 3600 * kSecond;

class ErrorStateTest : public ::testing::Test {
 protected:
  // One outcome at the given second after 10:00:00, dropped at once like a caller would.
  bool Fail(int seconds) {
    clock_.SetWallTime100ns(kTen + seconds * kSecond);
    ErrInfo info = ERR_INFO("Test::Connect");
    info.SetText(L"connect failed");
    state_.SetState(info);
    return info.IsHandled();
  }
  void Succeed() {
    ErrInfo info = ERR_INFO("Test::Connect");
    state_.SetState(info);
  }

  ManualClock clock_{kTen};
  ScopedClock scope_{clock_};
  ScopedCountingDebugLog log_;
  ErrorState state_{L"Link A"};
};

TEST_F(ErrorStateTest, RepeatedFailureLogsStartOncePerMinuteAndEnd) {
  EXPECT_TRUE(state_.IsOk());
  EXPECT_FALSE(Fail(10));
  EXPECT_TRUE(Fail(20));
  EXPECT_TRUE(Fail(50));
  EXPECT_FALSE(state_.IsOk());
  EXPECT_FALSE(Fail(65));
  Succeed();
  EXPECT_TRUE(state_.IsOk());
  Succeed();

  const auto lines = log_.Log().Lines();
  ASSERT_EQ(lines.size(), 3u);
  const wchar_t* expected[] = {
      L"ErrState: Ok->Error, Info='Link A', ErrCount = 1",
      L"ErrState: Error->Error, Info='Link A', ErrCount = 4",
      L"ErrState: Error->OK, Info='Link A', ErrCount = 4",
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(lines[i].text.find(expected[i]), std::wstring::npos) << lines[i].text;
    EXPECT_EQ(lines[i].text.find(L"ErrState:"), lines[i].text.rfind(L"ErrState:")) << lines[i].text;
  }
  // The failure lines carry the caller's own error text, the recovery line its own location.
  EXPECT_NE(lines[0].text.find(L"connect failed"), std::wstring::npos);
  EXPECT_NE(lines[2].text.find(L"ErrorState::SetState"), std::wstring::npos);
}

// A failure counted without an error made for it: the same lines as SetState, each with the
// error `describe` made; every failure left unreported is the caller's constant reason, handled,
// and changing such a result leaves the constant as it was.
TEST_F(ErrorStateTest, SetErrorMakesTheErrorOnlyForTheLinesItWrites) {
  static const ErrData kReason{0, ErrInfo::kKindText, L"send failed", {}};
  int described = 0;
  const auto fail = [&](int seconds) {
    clock_.SetWallTime100ns(kTen + seconds * kSecond);
    ErrInfo info = ERR_INFO("Test::Send");
    state_.SetError(info, kReason, [&](ErrInfo& error) {
      ++described;
      error.SetSystemError(101, L"send failed");
    });
    EXPECT_FALSE(info.IsOk());
    EXPECT_EQ(info.GetErrorText().substr(0, 11), L"send failed");
    return info;
  };
  EXPECT_FALSE(fail(10).IsHandled());
  ErrInfo counted = fail(20);
  EXPECT_TRUE(counted.IsHandled());
  EXPECT_EQ(counted.GetErrorText(), L"send failed");
  counted.AddText(L"more");
  EXPECT_EQ(kReason.text, L"send failed");
  EXPECT_TRUE(fail(50).IsHandled());
  EXPECT_EQ(fail(65).GetCode(), 101);
  Succeed();
  EXPECT_EQ(described, 2);

  const auto lines = log_.Log().Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].text.find(L"ErrState: Ok->Error, Info='Link A', ErrCount = 1"), std::wstring::npos);
  EXPECT_NE(lines[1].text.find(L"ErrState: Error->Error, Info='Link A', ErrCount = 4"), std::wstring::npos);
  EXPECT_NE(lines[2].text.find(L"ErrState: Error->OK, Info='Link A', ErrCount = 4"), std::wstring::npos);
}

TEST_F(ErrorStateTest, NewFailureAfterRecoveryStartsAgain) {
  Fail(10);
  Succeed();
  log_.Log().Clear();
  // Same minute as the earlier failure, a second or more after its line: a fresh start is logged.
  clock_.AdvanceMs(1000);
  EXPECT_FALSE(Fail(30));
  const auto lines = log_.Log().Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find(L"Ok->Error, Info='Link A', ErrCount = 1"), std::wstring::npos);
}

// A failure that comes and goes with every packet (a peer refusing every other datagram), 100
// times a second for ten seconds: about one start and its end a second, the start saying how
// many were left out since the last.
TEST_F(ErrorStateTest, AFailureThatComesAndGoesWithEveryPacketLogsAboutOneStartAndEndASecond) {
  clock_.SetWallTime100ns(kTen);
  for (int i = 0; i < 1000; ++i) {
    ErrInfo failed = ERR_INFO("Test::Send");
    failed.SetText(L"send failed");
    state_.SetState(failed);
    Succeed();
    clock_.AdvanceMs(10);
  }
  for (const wchar_t* line : {L"ErrState: Ok->Error, Info='Link A', ErrCount = 1",
                              L"ErrState: Error->OK, Info='Link A', ErrCount = 1"}) {
    SCOPED_TRACE(std::wstring(line));
    EXPECT_GE(log_.Log().CountContaining(line), 9u);
    EXPECT_LE(log_.Log().CountContaining(line), 11u);
  }
  EXPECT_TRUE(log_.Log().HasLineContaining(L"ErrState: Ok->Error, Info='Link A', ErrCount = 1 (99 more left out)"));
  EXPECT_EQ(log_.Log().CountContaining(L"send failed"), log_.Log().CountContaining(L"Ok->Error"));

  // A failure that lasts, its start left out: its minute's repeat line shows it, and its end.
  clock_.AdvanceMs(1000);
  EXPECT_FALSE(Fail(0));
  Succeed();
  log_.Log().Clear();
  EXPECT_TRUE(Fail(0));
  EXPECT_TRUE(Fail(30));
  EXPECT_FALSE(Fail(60));
  Succeed();
  const auto lines = log_.Log().Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].text.find(L"ErrState: Error->Error, Info='Link A', ErrCount = 3"), std::wstring::npos);
  EXPECT_NE(lines[1].text.find(L"ErrState: Error->OK, Info='Link A', ErrCount = 3"), std::wstring::npos);
}

}  // namespace
