// The debug log's lines: formats, filters, the per-minute limit, stream switches, sniffers and
// the writer thread's drain at destruction.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "debug_log_test_util.h"
#include "foundation/debug_log/c_debug_log.h"
#include "foundation/threads/thread_id.h"
#include "foundation/time/clock.h"

using debug_log_test::LineCollector;
using debug_log_test::LogStampText;
using debug_log_test::ReadFile;
using debug_log_test::SplitCrLf;
using debug_log_test::TempFolder;

namespace {

// Checks what a debug log does with the lines it is given: which ones pass, how they look and in
// what order they come out. The tests build a log with Make under a manual clock, write to it, and
// compare what a sniffer was handed or what BodyLines finds in "lines.log". Queued lines come out
// on the log's writer thread, so a test waits on its collector or destroys the log before it looks
// at the result. Sniffers are declared ahead of the log, so that they outlive the thread that
// calls them.
std::string Hex8(uint32_t value, bool upper) {
  char text[16];
  snprintf(text, sizeof text, upper ? "%08X" : "%08x", value);
  return text;
}

// The clock stands still until a test moves it, so expected stamps can be computed beforehand.
// `_clock` has to come before `_scope`, which refers to it and is destroyed first; a log local to
// a test is gone before these members are, so its footer still finds the folder.
class DebugLogLinesTest : public ::testing::Test {
 protected:
  // With `toDisk` false the log opens no file, and its output can be seen through sniffers alone.
  DebugLogSettings Settings(bool toDisk = true) {
    DebugLogSettings settings;
    settings.logFolder = _folder.WPath();
    settings.logName = L"lines";
    settings.WriteToDisk = toDisk;
    settings.LogSegmentSize = 0;  // one file: "lines.log"
    return settings;
  }
  std::shared_ptr<CDebugLog> Make(const DebugLogSettings& settings) {
    return CDebugLog::CreateWithSettings(settings, _folder.WPath().c_str());
  }
  // The lines between the header's BEGIN LOG and the footer's END LOG, prefixes included.
  std::vector<std::string> BodyLines() {
    // The file is read afresh on each call. While the log is still open there is no END LOG line
    // yet, and everything after the header counts as body.
    const std::vector<std::string> all = SplitCrLf(ReadFile(_folder.Sub("lines.log")));
    std::vector<std::string> body;
    bool inBody = false;
    for (const std::string& line : all) {
      if (line.find("<<< BEGIN LOG >>>") != std::string::npos) {
        inBody = true;
      } else if (line.find("<<< END LOG >>>") != std::string::npos) {
        // Both marker lines only switch the flag and are not collected themselves; what follows a
        // footer is left out until another header comes.
        inBody = false;
      } else if (inBody) {
        body.push_back(line);
      }
    }
    return body;
  }

  TempFolder _folder;
  // 250 * 10000 ticks of 100 ns start the clock 250 ms past its default time.
  foundation::ManualClock _clock{foundation::ManualClock::kDefaultWallTime100ns + 250 * 10000};
  foundation::ScopedClock _scope{_clock};
};

TEST_F(DebugLogLinesTest, QueuedLineFormatFollowsTheSwitches) {
  const int64_t now = _clock.WallTime100ns();
  // The clock does not move and this thread makes the Write calls, so one stamp and one id serve
  // all four cases. The id in a line is that of the thread calling Write, not of the log's writer
  // thread.
  const std::string time = LogStampText(now);
  const std::string tid = Hex8(CurrentThreadId(), false);
  // A date of 10 characters, a space and a time of 12 with its milliseconds make 23.
  ASSERT_EQ(time.size(), 23u);
  struct Case {
    bool time, tid;
    std::string expected;
  } cases[] = {
      {true, true, time + " @ " + tid + " @ hello w\xC3\xB6rld"},
      {true, false, time + " @ hello w\xC3\xB6rld"},
      {false, true, tid + " @ hello w\xC3\xB6rld"},
      {false, false, "hello w\xC3\xB6rld"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // All cases share one file name, so the previous case's file has to go first or BodyLines
    // could meet its lines. In the first case there is nothing to remove, which is no error.
    std::filesystem::remove(_folder.Sub("lines.log"));
    LineCollector sniffer;
    DebugLogSettings settings = Settings();
    settings.TimeLogging = c.time;
    settings.ThreadIdLogging = c.tid;
    {
      auto log = Make(settings);
      log->SetSniffer(&sniffer);
      log->Write(std::wstring(L"hello w\u00f6rld"), 1);
      ASSERT_TRUE(sniffer.WaitFor(1));
      // The collector is needed for the one line only. The closing brace then destroys the log,
      // which completes the file before BodyLines reads it.
      log->SetSniffer(nullptr);
    }
    EXPECT_EQ(sniffer.Lines().at(0), Utf8ToWide(c.expected) + L"\r\n");
    EXPECT_EQ(BodyLines(), std::vector<std::string>{c.expected});
  }
}

TEST_F(DebugLogLinesTest, DirectWritesUseTheTimeOfWritingAndUpperCaseIds) {
  LineCollector sniffer;
  auto log = Make(Settings());
  log->SetSniffer(&sniffer);
  log->Write("queued", 0);
  ASSERT_TRUE(sniffer.WaitFor(1));  // the writer thread has the file open by now
  log->SetSniffer(nullptr);
  _clock.AdvanceMs(1500);  // the direct line carries the time it is written
  log->WriteDirect("direct text");
  // A null text adds no line: the body is checked below to hold just the queued and the direct
  // one.
  log->WriteDirect(nullptr);
  log.reset();
  const std::string upper = Hex8(CurrentThreadId(), true);
  const std::vector<std::string> body = BodyLines();
  const std::string direct = LogStampText(_clock.WallTime100ns()) + " @ " + upper + " @ direct text";
  EXPECT_NE(std::find(body.begin(), body.end(), direct), body.end());
  // The queued line was stamped before the clock moved, so the 1500 ms, in ticks of 100 ns, are
  // taken off again. Its id is in lower case, unlike the direct line's, though the same thread
  // wrote both.
  const std::string queued = LogStampText(_clock.WallTime100ns() - 1500 * 10000) + " @ " +
                             Hex8(CurrentThreadId(), false) + " @ queued";
  EXPECT_NE(std::find(body.begin(), body.end(), queued), body.end());
  EXPECT_EQ(body.size(), 2u);

  // Without an open file a direct write goes nowhere, and nothing fails.
  auto noDisk = Make(Settings(false));
  noDisk->WriteDirect("nowhere", 7);
  EXPECT_EQ(noDisk->GetCurrentFileName(), L"");
}

TEST_F(DebugLogLinesTest, LevelThresholdAndWriteAlways) {
  // OnEntry is called from the log's thread, hence the lock. `seen` is compared without it because
  // the log, and its thread with it, is gone by then.
  struct LevelSniffer : IDebugLogEntrySniffer {
    std::mutex lock;
    std::vector<std::pair<std::wstring, int>> seen;
    void OnEntry(const LogEntry& entry) override {
      std::lock_guard<std::mutex> guard(lock);
      seen.emplace_back(entry.text, entry.level);
    }
  } entries;
  {
    auto log = Make(Settings(false));
    EXPECT_EQ(log->GetLoggingLevel(), 2);
    log->AddEntrySniffer(&entries);
    log->Write(L"too verbose", 3);
    // The threshold is inclusive: at the default of 2, level 3 is dropped and level 2 is kept.
    log->Write("kept", 2);
    log->WriteAlways(L"always");
    // The setter returns the level it replaces. At -5 even level 0 is dropped, yet WriteAlways and
    // WriteStream still get through: their entries carry level -1, which is above -5, so they must
    // bypass the comparison.
    EXPECT_EQ(log->SetLoggingLevel(-5), 2);
    log->Write(L"now dropped", 0);
    log->WriteAlways("still kept");
    log->WriteStream(L"Comp", L"sub", L"message");
  }
  const std::vector<std::pair<std::wstring, int>> expected = {
      {L"kept", 2}, {L"always", -1}, {L"still kept", -1}, {L"ID=Comp SUB_ID=sub MSG=message", -1}};
  EXPECT_EQ(entries.seen, expected);
}

TEST_F(DebugLogLinesTest, EntriesPerMinuteDropsTheRestOfTheCalendarMinute) {
  LineCollector sniffer;
  DebugLogSettings settings = Settings(false);
  settings.TimeLogging = false;
  settings.ThreadIdLogging = false;
  settings.EntriesPerMinute = 3;
  {
    auto log = Make(settings);
    log->SetSniffer(&sniffer);
    // a1 to a3 use up the minute's 3 lines; a4 and a5 are dropped for good, not held back for the
    // next minute.
    for (int i = 1; i <= 5; ++i) log->Write(L"a" + std::to_wstring(i), 0);
    ASSERT_TRUE(sniffer.WaitFor(3));
    _clock.AdvanceMs(60 * 1000);  // the next calendar minute starts a new count
    for (int i = 1; i <= 2; ++i) log->Write(L"b" + std::to_wstring(i), 0);
    ASSERT_TRUE(sniffer.WaitFor(5));
    // A new limit restarts the count at once; 0 turns the limit off.
    EXPECT_EQ(log->SetEntriesPerMinute(1), 3);
    // c1 passes although b1 and b2 were already counted in this minute; c2 is over the new limit
    // of 1.
    log->Write(L"c1", 0);
    log->Write(L"c2", 0);
    EXPECT_EQ(log->SetEntriesPerMinute(0), 1);
    for (int i = 0; i < 5; ++i) log->Write(L"d", 0);
    EXPECT_EQ(log->GetEntriesPerMinute(), 0);
    // Destroying the log drains its queue, so all 3 + 2 + 1 + 5 = 11 lines have reached the
    // collector before the comparison.
    log.reset();
  }
  const std::vector<std::wstring> expected = {L"a1\r\n", L"a2\r\n", L"a3\r\n", L"b1\r\n", L"b2\r\n", L"c1\r\n",
                                              L"d\r\n",  L"d\r\n",  L"d\r\n",  L"d\r\n",  L"d\r\n"};
  EXPECT_EQ(sniffer.Lines(), expected);
}

TEST_F(DebugLogLinesTest, StreamQueriesReportEachIdOnce) {
  LineCollector sniffer;
  DebugLogSettings settings = Settings(false);
  settings.TimeLogging = false;
  settings.ThreadIdLogging = false;
  std::vector<std::wstring> queried;
  {
    auto log = Make(settings);
    log->SetSniffer(&sniffer);
    // The setter returns the state before the call: false for an id not set yet, then true when
    // "Off" is switched from on to off.
    EXPECT_FALSE(log->SetLogStreamState(L"On", true));
    EXPECT_FALSE(log->SetLogStreamState(L"Off", true));
    EXPECT_TRUE(log->SetLogStreamState(L"Off", false));

    EXPECT_TRUE(log->IsLogEnabled(L"On"));
    // Only the first query of an id writes a line, whichever method asks: this repeat and the
    // GetLogStreamState call after it stay silent. The states are 2 for on, 1 for off and 0 for
    // not set.
    EXPECT_TRUE(log->IsLogEnabled(L"On"));
    EXPECT_EQ(log->GetLogStreamState(L"On"), 2);
    EXPECT_FALSE(log->IsLogEnabled(L"Unknown"));
    EXPECT_EQ(log->GetLogStreamState(L"Unknown"), 0);
    // Here GetLogStreamState asks first, so the line is in its wording and the IsLogEnabled call
    // that follows adds none.
    EXPECT_EQ(log->GetLogStreamState(L"Off"), 1);
    EXPECT_FALSE(log->IsLogEnabled(L"Off"));
    EXPECT_EQ(log->GetLogStreamState(L"Absent"), 0);
    // Ids that were merely asked for are listed too, so "Absent" and "Unknown" appear beside the
    // two that were set, in alphabetical order.
    log->ForEachLogState([&queried](const std::wstring& id) { queried.push_back(id); });
  }
  const std::vector<std::wstring> expected = {
      L"IsLogEnabled() check for log-id = \"On\"; logging is ON\r\n",
      L"IsLogEnabled() check for log-id = \"Unknown\"; logging is OFF\r\n",
      L"GetLogStreamState() check for log-id = \"Off\"; found in log_settings; logging is OFF\r\n",
      L"GetLogStreamState() check for log-id = \"Absent\"; not found in log_settings; logging is not set\r\n",
  };
  EXPECT_EQ(sniffer.Lines(), expected);
  EXPECT_EQ(queried, (std::vector<std::wstring>{L"Absent", L"Off", L"On", L"Unknown"}));
}

TEST_F(DebugLogLinesTest, EntrySnifferIdsAndOrder) {
  struct Named : IDebugLogEntrySniffer {
    void OnEntry(const LogEntry&) override {}
  } a, b, c;
  auto log = Make(Settings(false));
  EXPECT_EQ(log->AddEntrySniffer(&a), 0u);
  EXPECT_EQ(log->AddEntrySniffer(&b), 1u);
  log->RemoveEntrySniffer(7);  // unknown: nothing changes
  EXPECT_EQ(log->GetEntrySniffer(0), &a);
  EXPECT_EQ(log->GetEntrySniffer(1), &b);
  log->RemoveEntrySniffer(0);
  EXPECT_EQ(log->GetEntrySniffer(0), nullptr);
  EXPECT_EQ(log->AddEntrySniffer(&c), 2u);  // ids are never reused
  EXPECT_EQ(log->GetEntrySniffer(2), &c);
  // Entry sniffers are kept apart from the single line sniffer, which was not set here.
  EXPECT_EQ(log->GetSniffer(), nullptr);
  // The 37 spaces are the width of a full prefix, 23 for the stamp, 3 for " @ ", 8 for the id and
  // 3 for " @ ", so that a continued line starts under the text of the first.
  EXPECT_EQ(log->LineSeparator, L"\r\n" + std::wstring(37, L' '));
}

TEST_F(DebugLogLinesTest, DestructionDrainsEveryQueuedLineBeforeTheFooter) {
  constexpr int kLines = 100000;
  DebugLogSettings settings = Settings();
  settings.TimeLogging = false;
  settings.ThreadIdLogging = false;
  // Without this the limit per minute could drop lines, as the clock stands still for all 100000
  // of them.
  settings.EntriesPerMinute = 0;
  {
    auto log = Make(settings);
    // Nothing waits for the writer here: the log is destroyed right after the last Write, with
    // whatever is still queued.
    for (int i = 0; i < kLines; ++i) log->Write(std::to_wstring(i), 0);
  }
  const std::vector<std::string> all = SplitCrLf(ReadFile(_folder.Sub("lines.log")));
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), "-------------------------<<< END LOG >>>-------------------------");
  const std::vector<std::string> body = BodyLines();
  ASSERT_EQ(body.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    // Stops at the first wrong line; one lost line would otherwise report every line after it as
    // well.
    if (body[i] != std::to_string(i)) FAIL() << "line " << i << " is " << body[i];
  }
}

// Texts are queued as ASCII bytes or as wide characters, in blocks a long text outgrows: every
// kind reaches the sniffers unchanged and the file as UTF-8, in order; a text UTF-8 cannot carry
// reaches the sniffers only.
TEST_F(DebugLogLinesTest, EveryKindOfTextReachesSniffersAndFileInOrder) {
  // No lock is needed, since `texts` is read only after the log has been destroyed.
  struct Entries : IDebugLogEntrySniffer {
    void OnEntry(const LogEntry& entry) override { texts.push_back(entry.text); }
    std::vector<std::wstring> texts;
  } entries;
  // The empty text still counts as a line. 0x110000 is one past the last Unicode code point,
  // 0x10FFFF, so it has no UTF-8 form; holding it takes a wchar_t wider than 16 bits.
  const std::wstring texts[] = {L"plain ascii", L"", L"caf\u00e9 \u2192 \U0001F3A7", std::wstring(70000, L'x'),
                                std::wstring(1, static_cast<wchar_t>(0x110000)), L"last"};
  DebugLogSettings settings = Settings();
  settings.TimeLogging = false;
  settings.ThreadIdLogging = false;
  LineCollector lines;
  {
    auto log = Make(settings);
    log->SetSniffer(&lines);
    log->AddEntrySniffer(&entries);
    for (const std::wstring& text : texts) log->Write(std::wstring_view(text), 0);
    ASSERT_TRUE(lines.WaitFor(std::size(texts)));
    log->SetSniffer(nullptr);
  }
  ASSERT_EQ(entries.texts.size(), std::size(texts));
  std::vector<std::string> expectedBody;
  for (size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(entries.texts[i], texts[i]) << i;
    EXPECT_EQ(lines.Lines().at(i), texts[i] + L"\r\n") << i;
    // Index 4 is the 0x110000 text, which the sniffers get and the file does not.
    if (i != 4) expectedBody.push_back(WideToUtf8(texts[i]));
  }
  EXPECT_EQ(BodyLines(), expectedBody);
}

TEST_F(DebugLogLinesTest, WriterThatCannotStartFallsBackToDirectWriting) {
  DebugLogSettings settings = Settings();
  settings.TimeLogging = false;
  settings.ThreadIdLogging = false;
  // Has to come before Make, which would otherwise get its writer thread and not fall back.
  CDebugLog::FailWriterThreadStartsForTest(1);
  auto log = Make(settings);
  EXPECT_TRUE(log->IsSynchronous());
  log->Write(L"written at once", 0);
  // No writer thread: the line is in the file before Write returns.
  EXPECT_EQ(BodyLines(), (std::vector<std::string>{
                             "Debug log writer thread could not be started; lines are written directly",
                             "written at once"}));
  // The footer is written on destruction in this mode too.
  log.reset();
  EXPECT_EQ(SplitCrLf(ReadFile(_folder.Sub("lines.log"))).back(),
            "-------------------------<<< END LOG >>>-------------------------");
}

// Threads queue on shards of their own and the writer merges them: each thread's lines keep
// their order, a line written after another thread's line (here under one clock stamp) follows
// it, and the minute's limit lets exactly its count through however many threads write.
TEST_F(DebugLogLinesTest, ConcurrentLinesKeepTheirOrderAndTheMinuteLimit) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 3000;
  constexpr int kLimit = 10000;
  LineCollector sniffer;
  DebugLogSettings settings = Settings(false);
  settings.TimeLogging = false;
  settings.ThreadIdLogging = false;
  settings.EntriesPerMinute = kLimit;
  {
    auto log = Make(settings);
    log->SetSniffer(&sniffer);
    // A relay of lines handed from thread to thread, all in one writer batch at most.
    std::mutex lock;
    std::condition_variable turn;
    int next = 0;
    std::vector<std::thread> relay;
    for (int t = 0; t < kThreads; ++t) {
      relay.emplace_back([&, t] {
        for (int round = 0; round < 3; ++round) {
          std::unique_lock<std::mutex> guard(lock);
          turn.wait(guard, [&] { return next % kThreads == t; });
          // Written with the lock held, so the numbers in the texts are the true order of the
          // Write calls.
          log->Write(L"relay " + std::to_wstring(next), 0);
          ++next;
          // Wakes all waiters, because only one of them has the next turn and a single wake-up
          // could reach the wrong one.
          turn.notify_all();
        }
      });
    }
    for (auto& thread : relay) thread.join();
    // The 12 relay lines must be out before the free-running threads start, as the checks below
    // expect them in the first 12 places.
    ASSERT_TRUE(sniffer.WaitFor(3 * kThreads));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kPerThread; ++i) log->Write(L"t" + std::to_wstring(t) + L" " + std::to_wstring(i), 0);
      });
    }
    for (auto& thread : threads) thread.join();
  }
  // Each thread's lines are a stream of their own, which the budget shares out: every thread
  // writes the first of its lines, in order, and none after its first line left out.
  const std::vector<std::wstring> lines = sniffer.Lines();
  // 12 relay lines and 4 * 3000 more make 12012 against a limit of 10000, so some have to be
  // missing.
  ASSERT_LE(lines.size(), static_cast<size_t>(kLimit));
  for (int i = 0; i < 3 * kThreads; ++i) EXPECT_EQ(lines[i], L"relay " + std::to_wstring(i) + L"\r\n");
  std::vector<int> last(kThreads, -1);
  for (size_t i = 3 * kThreads; i < lines.size(); ++i) {
    // In "t2 17" the thread is the single digit at position 1 and the index starts at position 3;
    // more than ten threads would need another way of reading it. stoi stops at the line end.
    const int thread = lines[i][1] - L'0';
    const int index = std::stoi(lines[i].substr(3));
    // Starting from -1, each thread must begin at 0 and go up by one, so a gap fails as surely as
    // a swap.
    ASSERT_EQ(index, last[thread] + 1) << "line " << i << " of thread " << thread;
    last[thread] = index;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_GE(last[t], 0) << "thread " << t;
}

TEST_F(DebugLogLinesTest, ManyThreadsWriteAndSwitchStreamsTogether) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  LineCollector sniffer;
  DebugLogSettings settings = Settings(false);
  settings.EntriesPerMinute = 0;
  {
    auto log = Make(settings);
    log->SetSniffer(&sniffer);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        // Threads 0 and 2 share "S0", 1 and 3 share "S1", so the same stream is switched and
        // queried by two threads at once.
        const std::wstring stream = L"S" + std::to_wstring(t % 2);
        for (int i = 0; i < kPerThread; ++i) {
          log->SetLogStreamState(stream, i % 2 == 0);
          log->GetLogStreamState(stream);
          log->Write(L"x", 0);
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  // 4 * 2000 lines of "x", plus one report for the first query of each of the two streams.
  EXPECT_EQ(sniffer.Lines().size(), static_cast<size_t>(kThreads * kPerThread + 2));
}

}  // namespace
