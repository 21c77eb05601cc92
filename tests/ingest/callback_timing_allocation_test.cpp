// A device clock's once-a-minute timing report is built and queued on the device thread without
// one allocation: the manual clock runs a minute of 10 ms callbacks, and the callback that writes
// the report is counted.

#include <gtest/gtest.h>

#include "foundation/debug_log/c_debug_log.h"
#include "foundation/time/clock.h"
#include "ingest/audio/directions/callback_timing.h"
#include "support/allocation_counter.h"
#include "support/temp_folder.h"

namespace {

class MinuteCallbacks {
 public:
  MinuteCallbacks(foundation::ManualClock& clock, Media::CallbackTiming& timing) : _clock(clock), _timing(timing) {}
  // A minute of callbacks: each works 1 ms and waits 9 ms; the first of the next minute reports.
  void Run() {
    for (int callback = 0; callback < 6000; ++callback) {
      const uint64_t start = _timing.Begin();
      _clock.AdvanceMs(1);
      _timing.End(start);
      _clock.AdvanceMs(9);
    }
  }

 private:
  foundation::ManualClock& _clock;
  Media::CallbackTiming& _timing;
};

TEST(CallbackTimingAllocationTest, TheMinuteReportAllocatesNothingOnTheDeviceThread) {
  foundation::ManualClock clock;
  foundation::ScopedClock scope(clock);
  test_support::TempFolder folder;
  DebugLogSettings settings;
  settings.logFolder = folder.WPath();
  settings.logName = L"timing";
  settings.WriteToDisk = false;
  auto log = CDebugLog::CreateWithSettings(settings, folder.WPath().c_str());
  struct Reports : IDebugLogEntrySniffer {
    std::atomic<int> count{0};
    void OnEntry(const LogEntry& entry) override {
      if (entry.text.find(L"STATISTICS: RtpAudioClient: Capture DO: steps=") == 0) ++count;
    }
  } reports;
  log->AddEntrySniffer(&reports);
  uint64_t allocations = 0;
  {
    Media::CallbackTiming timing(log, L"Capture");
    MinuteCallbacks callbacks(clock, timing);
    callbacks.Run();  // the first minute only notes the period
    callbacks.Run();  // warm-up: one report
    test_support::AllocationWindow window;
    test_support::ThisThreadAllocations deviceThread;
    callbacks.Run();
    allocations = deviceThread.Count();
    window.Stop();
  }
  EXPECT_EQ(allocations, 0u);
  log.reset();  // the last holder: drains the queue
  EXPECT_EQ(reports.count.load(), 2);
}

}  // namespace
