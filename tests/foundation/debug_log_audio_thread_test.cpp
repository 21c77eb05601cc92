// Log lines from audio threads: once past the level check a line reaches the process log without
// a lock another thread may hold, is queued without allocating, and a full queue drops lines and
// counts them, which the writer then says.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "debug_log_test_util.h"
#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/c_debug_log.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/log_entry_queue.h"
#include "support/allocation_counter.h"

using debug_log_test::LineCollector;
using debug_log_test::TempFolder;
using namespace std::chrono_literals;

namespace {

DebugLogSettings MemoryOnly(const TempFolder& folder) {
  DebugLogSettings settings;
  settings.logFolder = folder.WPath();
  settings.logName = L"audio";
  settings.WriteToDisk = false;
  settings.TimeLogging = false;
  settings.ThreadIdLogging = false;
  settings.EntriesPerMinute = 0;
  return settings;
}

// Installs a log as the process log for the length of a test.
struct ScopedProcessLog {
  explicit ScopedProcessLog(std::shared_ptr<IDebugLog> log) {
    SetEnvironmentDebugLogProvider([log] { return log; });
  }
  ~ScopedProcessLog() { SetEnvironmentDebugLogProvider(nullptr); }
};

TEST(DebugLogAudioThreadTest, LinesPastTheLevelCheckAllocateNothing) {
  TempFolder folder;
  // The program's line budget: counting a line in its stream's room allocates nothing either.
  DebugLogSettings settings = MemoryOnly(folder);
  settings.EntriesPerMinute = 10000;
  auto log = CDebugLog::CreateWithSettings(settings, folder.WPath().c_str());
  LineCollector lines;
  log->SetSniffer(&lines);
  ScopedProcessLog installed(log);
  constexpr int kLines = 200;
  uint64_t allocations = 0;
  {
    test_support::AllocationWindow window;
    test_support::ThisThreadAllocations thread;
    for (int i = 0; i < kLines; ++i) {
      char buffer[128];
      FixedText text(buffer, sizeof buffer);
      text.Append("Sync FAIL. period ");
      text.AppendDecimal(static_cast<uint64_t>(i));
      const std::shared_ptr<IDebugLog> processLog = GetEnvironmentDebugLog();
      ASSERT_NE(processLog, nullptr);
      processLog->Write(text.View(), 0);
      processLog->WriteAlways(std::wstring_view(L"wide text of an audio thread"));
      processLog->Write(std::string_view("over the level"), 3);
      // A name in other letters, built as UTF-8 in fixed storage, is decoded without the heap.
      FixedText named(buffer, sizeof buffer);
      named.Append(std::wstring_view(L"Stra\u00DFe \u6D41.Soxr: Total underflow"));
      processLog->Write(named.View(), 0);
    }
    allocations = thread.Count();
    window.Stop();
  }
  EXPECT_EQ(allocations, 0u);
  ASSERT_TRUE(lines.WaitFor(3 * kLines));
  log->SetSniffer(nullptr);
  EXPECT_EQ(lines.Lines().at(0), L"Sync FAIL. period 0\r\n");
  EXPECT_EQ(lines.Lines().at(1), L"wide text of an audio thread\r\n");
  EXPECT_EQ(lines.Lines().at(2), L"Stra\u00DFe \u6D41.Soxr: Total underflow\r\n");
}

// A thread that replaces the provider holds what it replaces until the old provider is gone; a
// line of an audio thread meanwhile must not wait for it.
TEST(DebugLogAudioThreadTest, ALineCompletesWhileTheProviderIsBeingReplaced) {
  TempFolder folder;
  auto log = CDebugLog::CreateWithSettings(MemoryOnly(folder), folder.WPath().c_str());
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool destroying = false;
    bool released = false;
  } gate;
  // The old provider's destruction waits until the test releases it.
  struct SlowToDestroy {
    explicit SlowToDestroy(Gate& g) : gate(g) {}
    Gate& gate;
    ~SlowToDestroy() {
      std::unique_lock<std::mutex> lock(gate.lock);
      gate.destroying = true;
      gate.changed.notify_all();
      gate.changed.wait(lock, [this] { return gate.released; });
    }
  };
  {
    auto slow = std::make_shared<SlowToDestroy>(gate);
    SetEnvironmentDebugLogProvider([slow, log] { return log; });
  }
  std::thread replacer([log] { SetEnvironmentDebugLogProvider([log] { return log; }); });
  {
    std::unique_lock<std::mutex> lock(gate.lock);
    ASSERT_TRUE(gate.changed.wait_for(lock, 10s, [&] { return gate.destroying; }));
  }
  std::promise<void> written;
  std::thread audio([&written] {
    if (const std::shared_ptr<IDebugLog> processLog = GetEnvironmentDebugLog()) {
      processLog->Write(std::string_view("line of an audio thread"), 0);
    }
    written.set_value();
  });
  EXPECT_EQ(written.get_future().wait_for(5s), std::future_status::ready)
      << "the line waited for the provider's replacement";
  {
    std::lock_guard<std::mutex> lock(gate.lock);
    gate.released = true;
  }
  gate.changed.notify_all();
  audio.join();
  replacer.join();
  SetEnvironmentDebugLogProvider(nullptr);
}

TEST(DebugLogAudioThreadTest, AFullQueueDropsAndCounts) {
  LogEntryQueue queue(2 * LogEntryQueue::kBlockBytes);
  const std::string text(1000, 'x');
  int queued = 0;
  uint64_t allocations = 0;
  {
    test_support::AllocationWindow window;
    test_support::ThisThreadAllocations thread;
    for (int i = 0; i < 200; ++i) queue.PushAscii(i, 1, 0, text);
    allocations = thread.Count();
    window.Stop();
  }
  EXPECT_EQ(allocations, 0u);  // both blocks were made with the queue
  LogEntryQueue::Batch batch;
  queue.TakeAll(batch);
  batch.ForEach([&](const QueuedEntry& entry) {
    EXPECT_EQ(entry.ascii, text);
    ++queued;
  });
  EXPECT_GT(queued, 100);
  EXPECT_EQ(queue.TakeDropped(), static_cast<uint64_t>(200 - queued));
  EXPECT_EQ(queue.TakeDropped(), 0u);
  // Written blocks take lines again.
  queue.Recycle(batch);
  queue.PushAscii(1, 1, 0, "again");
  EXPECT_EQ(queue.TakeDropped(), 0u);
  EXPECT_FALSE(queue.Empty());
}

// A writer held up (here by its sniffer) lets the queue fill: every line is either written or
// counted in the writer's line about the lines it lost.
TEST(DebugLogAudioThreadTest, TheWriterSaysHowManyLinesTheFullQueueDropped) {
  struct HeldSniffer : LineCollector {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    void OnLine(const std::wstring& line) override {
      {
        std::unique_lock<std::mutex> guard(lock);
        if (!released) {
          held = true;
          changed.notify_all();
          changed.wait(guard, [this] { return released; });
        }
      }
      LineCollector::OnLine(line);
    }
  } sniffer;
  TempFolder folder;
  constexpr int kLines = 10000;  // 10 MB of text, more than the queue holds
  {
    auto log = CDebugLog::CreateWithSettings(MemoryOnly(folder), folder.WPath().c_str());
    log->SetSniffer(&sniffer);
    log->Write(std::string_view("first"), 0);
    {
      std::unique_lock<std::mutex> guard(sniffer.lock);
      ASSERT_TRUE(sniffer.changed.wait_for(guard, 10s, [&] { return sniffer.held; }));
    }
    const std::string text(1000, 'y');
    for (int i = 0; i < kLines; ++i) log->Write(std::string_view(text), 0);
    {
      std::lock_guard<std::mutex> guard(sniffer.lock);
      sniffer.released = true;
    }
    sniffer.changed.notify_all();
    log.reset();
  }
  const std::wstring kDropped = L"Debug log: ";
  uint64_t written = 0;
  uint64_t dropped = 0;
  int droppedLines = 0;
  for (const std::wstring& line : sniffer.Lines()) {
    if (line.rfind(kDropped, 0) == 0) {
      ++droppedLines;
      dropped += std::stoull(line.substr(kDropped.size()));
      EXPECT_NE(line.find(L" lines dropped, the log's queue was full\r\n"), std::wstring::npos) << line;
    } else if (line != L"first\r\n") {
      ++written;
    }
  }
  EXPECT_GE(droppedLines, 1);
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(written + dropped, static_cast<uint64_t>(kLines));
}

}  // namespace
