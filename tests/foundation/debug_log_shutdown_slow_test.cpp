// A writer stuck in a sniffer does not hold the log's owner forever: the owner gives up after
// ten seconds without progress, and the writer still finishes the file once it is free.

#include <gtest/gtest.h>

#include <thread>

#include "debug_log_test_util.h"
#include "foundation/debug_log/c_debug_log.h"
#include "support/wait_for.h"

using debug_log_test::ReadFile;
using debug_log_test::SplitCrLf;
using debug_log_test::TempFolder;

namespace {

struct BlockingSniffer : IDebugLogSniffer {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  void OnLine(const std::wstring&) override {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return open; });
  }
  void Open() {
    std::lock_guard<std::mutex> guard(lock);
    open = true;
    changed.notify_all();
  }
};

TEST(DebugLogShutdownSlowTest, StuckWriterDoesNotHoldTheOwnerForever) {
  TempFolder folder;
  BlockingSniffer sniffer;
  DebugLogSettings settings;
  settings.logFolder = folder.WPath();
  settings.logName = L"stuck";
  settings.LogSegmentSize = 0;
  settings.TimeLogging = false;
  settings.ThreadIdLogging = false;
  auto log = CDebugLog::CreateWithSettings(settings, folder.WPath().c_str());
  log->SetSniffer(&sniffer);
  log->Write(L"first", 0);
  log->Write(L"second", 0);
  const auto start = std::chrono::steady_clock::now();
  log.reset();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_LT(waited, std::chrono::seconds(30));

  // Freed, the writer writes what it holds and closes the file.
  sniffer.Open();
  std::vector<std::string> lines;
  test_support::WaitFor(
      [&] {
        lines = SplitCrLf(ReadFile(folder.Sub("stuck.log")));
        return !lines.empty() && lines.back().find("END LOG") != std::string::npos;
      },
      std::chrono::seconds(10));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "first");
  EXPECT_EQ(lines[lines.size() - 2], "second");
  // Real time: let the detached writer drop the last reference, so that the leak checker sees
  // the log freed; nothing of the writer is left to wait on.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

}  // namespace
