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

TEST_F(ErrorStateTest, NewFailureAfterRecoveryStartsAgain) {
  Fail(10);
  Succeed();
  log_.Log().Clear();
  // Same minute as the earlier failure: a fresh start is always logged.
  EXPECT_FALSE(Fail(30));
  const auto lines = log_.Log().Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find(L"Ok->Error, Info='Link A', ErrCount = 1"), std::wstring::npos);
}

}  // namespace
