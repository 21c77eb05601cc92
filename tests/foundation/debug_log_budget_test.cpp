// The debug log's per-minute budget shared out among the streams of lines: which stream a line
// belongs to, a flooding stream's share, the room kept for level-0 lines and the new minute.
// The logs write synchronously, so that a sniffer holds every line let through when Write
// returns; the manual clock stands still inside one calendar minute.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "debug_log_test_util.h"
#include "foundation/debug_log/c_debug_log.h"
#include "foundation/debug_log/log_line_budget.h"
#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"

using debug_log_test::LineCollector;
using debug_log_test::TempFolder;

namespace {

class DebugLogBudgetTest : public ::testing::Test {
 protected:
  // A synchronous log kept in memory with a budget of `entries` lines a minute.
  std::shared_ptr<CDebugLog> Make(uint32_t entries) {
    DebugLogSettings settings;
    settings.logFolder = _folder.WPath();
    settings.logName = L"budget";
    settings.WriteToDisk = false;
    settings.TimeLogging = false;
    settings.ThreadIdLogging = false;
    settings.synchronous = true;
    settings.EntriesPerMinute = entries;
    settings.LoggingLevel = 4;
    auto log = CDebugLog::CreateWithSettings(settings, _folder.WPath().c_str());
    log->SetSniffer(&_lines);
    return log;
  }
  ~DebugLogBudgetTest() override {
    for (const auto& log : _logs) log->SetSniffer(nullptr);
  }
  std::shared_ptr<CDebugLog> Log(uint32_t entries) { return _logs.emplace_back(Make(entries)); }

  // Writes `count` lines "<name>: line <i>" at `level`, every other one through the UTF-8 form
  // that audio threads use; the number of them let through.
  size_t Flood(IDebugLog& log, const std::wstring& name, int count, int level = 2) {
    const size_t before = Count(name);
    for (int i = 0; i < count; ++i) {
      const std::wstring text = name + L": line " + std::to_wstring(i);
      if (i % 2 == 0) {
        log.Write(std::wstring_view(text), level);
      } else {
        log.Write(std::string_view(WideToUtf8(text)), level);
      }
    }
    return Count(name) - before;
  }
  // Lines let through so far that begin with "<name>:".
  size_t Count(const std::wstring& name) {
    size_t count = 0;
    for (const std::wstring& line : _lines.Lines()) count += line.rfind(name + L":", 0) == 0 ? 1 : 0;
    return count;
  }
  bool Written(const std::wstring& text) {
    for (const std::wstring& line : _lines.Lines()) {
      if (line == text + L"\r\n") return true;
    }
    return false;
  }

  TempFolder _folder;
  foundation::ManualClock _clock;
  foundation::ScopedClock _scope{_clock};
  LineCollector _lines;
  std::vector<std::shared_ptr<CDebugLog>> _logs;
};

TEST(LogLineBudgetStreamTest, TheNameALineBeginsWithIsItsStream) {
  struct Case {
    const wchar_t* line;
    const wchar_t* sameStreamAs;  // null: the shared stream of lines without a name
  };
  const std::wstring longWord(100, L'x');
  const std::vector<Case> cases = {
      {L"IngestBrain: Stop", L"IngestBrain: Create"},
      {L"RtpAudioClient::StopAudio()", L"RtpAudioClient Capture Stream RUN"},
      {L"SyncManager: Sync thread ended", L"SyncManager\tObject created"},
      {L"a1", L"a1: and more"},
      {L" indented continuation", nullptr},
      {L": starts with a colon", nullptr},
      {L"", nullptr},
      {longWord.c_str(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.line));
    const size_t slot = LogLineBudget::StreamSlot(std::wstring_view(c.line));
    if (c.sameStreamAs == nullptr) {
      EXPECT_EQ(slot, 0u);
    } else {
      EXPECT_NE(slot, 0u);
      EXPECT_EQ(slot, LogLineBudget::StreamSlot(std::wstring_view(c.sameStreamAs)));
      // The UTF-8 form of a line, as audio threads write it, is of the same stream.
      EXPECT_EQ(slot, LogLineBudget::StreamSlot(std::string_view(WideToUtf8(c.line))));
    }
  }
  EXPECT_NE(LogLineBudget::StreamSlot(std::wstring_view(L"IngestBrain: Stop")),
            LogLineBudget::StreamSlot(std::wstring_view(L"RtpAudioClient::StopAudio()")));
}

TEST_F(DebugLogBudgetTest, AFloodingStreamTakesAQuarterAndLeavesEveryOtherStreamRoom) {
  auto log = Log(1000);  // ordinary room 900, 100 kept for level 0
  // Alone, a stream stops at a quarter of the ordinary room, whichever form its lines take.
  EXPECT_EQ(Flood(*log, L"First", 1000), 225u);
  // More floods, one after another, each stopping at a quarter of what the others left.
  size_t spent = 225;
  for (int i = 0; i < 12; ++i) {
    const std::wstring name = L"Flood" + std::to_wstring(i);
    const size_t let = Flood(*log, name, 1000);
    EXPECT_GT(let, 0u) << WideToUtf8(name);
    EXPECT_LE(let * 4, 900 - spent + 3) << WideToUtf8(name);
    spent += let;
  }
  EXPECT_LT(spent, 900u);
  // A stream that has not written yet still has room; the first flood's stays spent.
  log->Write(std::wstring_view(L"Quiet: one line"), 2);
  EXPECT_TRUE(Written(L"Quiet: one line"));
  EXPECT_EQ(Flood(*log, L"First", 10), 0u);
}

TEST_F(DebugLogBudgetTest, LevelZeroLinesAreWrittenWhenTheRestOfTheBudgetIsSpent) {
  auto log = Log(100);  // ordinary room 90, 10 kept for level 0
  // One line each from many streams spends the ordinary room to the last line.
  size_t ordinary = 0;
  for (int i = 0; i < 1000; ++i) ordinary += Flood(*log, L"S" + std::to_wstring(i), 1);
  EXPECT_EQ(ordinary, 90u);
  EXPECT_EQ(Flood(*log, L"Late", 1), 0u);
  // Level 0 and WriteAlways lines have the kept room, also those of a stream that spent its own.
  log->Write(std::wstring_view(L"Alarm: the disk is full"), 0);
  log->WriteAlways(std::wstring_view(L"Notice: said always"));
  log->Write(std::string_view("S0: an error of its own"), 0);
  EXPECT_TRUE(Written(L"Alarm: the disk is full"));
  EXPECT_TRUE(Written(L"Notice: said always"));
  EXPECT_TRUE(Written(L"S0: an error of its own"));
  // A stream flooding level-0 lines takes its share of the kept room, and no more.
  EXPECT_EQ(Flood(*log, L"Errors", 100, 0), 2u);
  log->Write(std::wstring_view(L"Other: an error"), 0);
  EXPECT_TRUE(Written(L"Other: an error"));
}

TEST_F(DebugLogBudgetTest, ANewMinuteOrANewLimitGivesEveryStreamItsRoomAgain) {
  auto log = Log(1000);
  ASSERT_EQ(Flood(*log, L"First", 1000), 225u);
  ASSERT_LT(Flood(*log, L"Second", 1000), 225u);
  _clock.AdvanceMs(60 * 1000);  // the next calendar minute
  EXPECT_EQ(Flood(*log, L"Second", 1000), 225u);
  EXPECT_EQ(Flood(*log, L"First", 1000), 169u);  // a quarter of what Second left
  // A new limit starts the minute's counts over at once.
  EXPECT_EQ(log->SetEntriesPerMinute(100), 1000);
  EXPECT_EQ(Flood(*log, L"First", 1000), 23u);
  // No limit: every line is written.
  EXPECT_EQ(log->SetEntriesPerMinute(0), 100);
  EXPECT_EQ(Flood(*log, L"First", 1000), 1000u);
}

}  // namespace
