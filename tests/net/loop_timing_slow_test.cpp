// The loop's longest wait: an empty loop wakes every 3000 ms, as its own wait lines tell.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/loop/net_manager.h"
#include "support/stream_debug_log.h"

namespace {

using namespace std::chrono_literals;

TEST(LoopTiming, AnEmptyLoopWakesEvery3000Ms) {
  net_test::ScopedStreamDebugLog log;
  log.Log().SetStream(L"NetManager", true);
  Network::NetManager loop(L"Ingest", true, false);
  // A wait line comes once per wait, so two of them take about 6 s on an empty loop; 8 s leaves 2
  // s of slack.
  ASSERT_TRUE(log.Log().WaitForLines(L"Ingest: Wait for socket events", 2, 8s));
  int waits = 0;
  for (const auto& line : log.Log().Lines()) {
    const size_t at = line.text.find(L"just.wait = ");
    if (at == std::wstring::npos) continue;
    // Skips the 12 characters of the label; stoll then stops at the first character that is no
    // digit.
    const long long microseconds = std::stoll(line.text.substr(at + 12));
    EXPECT_NEAR(static_cast<double>(microseconds), 3'000'000.0, 100'000.0) << line.text.c_str();
    EXPECT_NE(line.text.find(L"active = 0 sockets"), std::wstring::npos);
    ++waits;
  }
  // Without this count the test would pass unchecked if no line carried the wait time.
  EXPECT_GE(waits, 2);
}

}  // namespace
