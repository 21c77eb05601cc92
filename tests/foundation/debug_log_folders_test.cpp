// The debug log whose folders are deleted while it runs, or replaced by a file of the same name
// and later cleared: within a second it leaves the deleted file, makes its folders again as
// soon as nothing is in their way (never touching what is), goes on in a new file, and says
// once what it lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "debug_log_test_util.h"
#include "foundation/debug_log/c_debug_log.h"
#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"
#include "support/wait_for.h"

using debug_log_test::LineCollector;
using debug_log_test::ListNames;
using debug_log_test::ReadFile;
using debug_log_test::SplitCrLf;
using debug_log_test::TempFolder;

namespace debug_log_folders {

constexpr int kLines = 5;
constexpr const char* kOperatorText = "the operator's own file";

struct Outage {
  const char* name;
  // The file put where a folder of the log was, relative to the temporary folder; none when
  // the folders are only deleted.
  const char* blocker;
  const char* reason;  // what the loss line says
  bool synchronous;
};

class DebugLogFoldersFixture : public ::testing::Test {
 protected:
  DebugLogSettings Settings() const { return debug_log_test::PlainSettings(Utf8ToWide(_logFolder.string()), L"fold"); }
  // Waits until the log has a file other than `other` open and `line` is its last line.
  static std::wstring WaitForLine(CDebugLog& log, const std::string& line, const std::wstring& other = {}) {
    std::wstring name;
    const bool written = test_support::WaitFor(
        [&] {
          name = log.GetCurrentFileName();
          return !name.empty() && name != other && ReadFile(WideToUtf8(name)).ends_with(line + "\r\n");
        },
        std::chrono::seconds(10));
    return written ? name : std::wstring();
  }
  // Writes kLines numbered lines and returns once the log has taken them (written or lost).
  void WriteLines(CDebugLog& log, const std::string& stretch) {
    for (int i = 0; i < kLines; ++i) log.Write(Utf8ToWide(stretch + " " + std::to_string(i)), 0);
    const std::wstring last = Utf8ToWide(stretch + " " + std::to_string(kLines - 1) + "\r\n");
    ASSERT_TRUE(test_support::WaitFor(
        [&] {
          const std::vector<std::wstring> lines = _sniffer.Lines();
          return std::find(lines.begin(), lines.end(), last) != lines.end();
        },
        std::chrono::seconds(10)));
  }

  TempFolder _folder;
  const std::filesystem::path _logs = _folder.Path() / "logs";
  const std::filesystem::path _logFolder = _logs / "debug";
  foundation::ManualClock _clock;
  foundation::ScopedClock _scope{_clock};
  LineCollector _sniffer;
};

class DebugLogFoldersTest : public DebugLogFoldersFixture, public ::testing::WithParamInterface<Outage> {};

TEST_P(DebugLogFoldersTest, TheLogGoesOnInANewFileAndSaysTheLossOnce) {
  const Outage& c = GetParam();
  DebugLogSettings settings = Settings();
  settings.synchronous = c.synchronous;

  std::wstring first;
  std::wstring next;
  uint64_t linesOfFirst = 0;
  uint64_t lost = 0;
  {
    // The folders are missing from the start: the first file makes them.
    std::shared_ptr<CDebugLog> log = CDebugLog::CreateWithSettings(settings, L"/app/folder");
    log->SetSniffer(&_sniffer);
    WriteLines(*log, "before");
    ASSERT_FALSE((first = WaitForLine(*log, "before 4")).empty());
    linesOfFirst = SplitCrLf(ReadFile(WideToUtf8(first))).size();

    // Deleted while the log runs: its lines go into the deleted file until it looks.
    std::filesystem::remove_all(_logs);
    WriteLines(*log, "gone");
    lost = linesOfFirst + kLines;
    if (*c.blocker != 0) {
      test_support::WriteBytes(_folder.Path() / c.blocker, kOperatorText);
      // The look a second later finds the file gone and its folder in the way; so does every
      // try after it.
      for (int attempt = 0; attempt < 2; ++attempt) {
        _clock.AdvanceMs(1000);
        WriteLines(*log, "blocked" + std::to_string(attempt));
        lost += kLines;
        EXPECT_EQ(log->GetCurrentFileName(), L"");
      }
      EXPECT_EQ(test_support::ReadBytes(_folder.Path() / c.blocker), kOperatorText);
      std::filesystem::remove(_folder.Path() / c.blocker);
    }
    _clock.AdvanceMs(1000);
    WriteLines(*log, "after");
    ASSERT_FALSE((next = WaitForLine(*log, "after 4", first)).empty());
    log->SetSniffer(nullptr);
  }

  const std::string nextName = std::filesystem::path(WideToUtf8(next)).filename().string();
  ASSERT_EQ(ListNames(_logFolder.string()), std::vector<std::string>{nextName});
  const std::string text = ReadFile(WideToUtf8(next));
  EXPECT_TRUE(text.ends_with("-------------------------<<< END LOG >>>-------------------------\r\n"));
  // Whole lines only, the loss said in exactly one, and every line of the outage in a file or
  // counted: none of them is in the new file.
  const std::regex known("-+<<< [A-Z ]+ >>>-+|trevanna v[0-9.]+ .*|[0-9a-f]{40}|[A-Za-z ]+: .*|after [0-9]");
  const std::regex loss("Debug log: ([0-9]+) lines \\(([0-9]+) bytes\\) could not be written to (.*) from "
                        "[0-9/]{10} [0-9:.]{12} to [0-9/]{10} [0-9:.]{12}: (.*)");
  int lossLines = 0;
  std::vector<std::string> after;
  for (const std::string& line : SplitCrLf(text)) {
    std::smatch match;
    if (std::regex_match(line, match, loss)) {
      ++lossLines;
      EXPECT_EQ(std::stoull(match[1]), lost) << "the deleted file's lines and those no file took";
      EXPECT_EQ(match[3], WideToUtf8(first));
      EXPECT_EQ(match[4], c.reason);
      continue;
    }
    EXPECT_TRUE(std::regex_match(line, known)) << "torn or unknown line: " << line;
    if (line.starts_with("after ")) after.push_back(line);
  }
  EXPECT_EQ(lossLines, 1);
  ASSERT_EQ(after.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(after[i], "after " + std::to_string(i));
}

INSTANTIATE_TEST_SUITE_P(
    Outages, DebugLogFoldersTest,
    ::testing::Values(
        Outage{"FoldersDeleted", "", "The system cannot find the file specified. (2)", false},
        Outage{"FoldersReplacedByAFile", "logs", "Cannot create a file when that file already exists. (183)", false},
        Outage{"LogFolderReplacedByAFile", "logs/debug", "Cannot create a file when that file already exists. (183)",
               false},
        Outage{"SynchronousFoldersReplacedByAFile", "logs",
               "Cannot create a file when that file already exists. (183)", true}),
    [](const ::testing::TestParamInfo<Outage>& outage) { return std::string(outage.param.name); });

// A log folder moved away while the log runs: the file lives on there with every line written
// to it, and the log goes on in a new file at its own place, with nothing to say of a loss.
TEST_F(DebugLogFoldersFixture, AMovedFolderKeepsItsLinesAndTheLogGoesOnAtItsPlace) {
  std::wstring first;
  std::wstring next;
  const std::filesystem::path moved = _folder.Path() / "moved";
  {
    std::shared_ptr<CDebugLog> log = CDebugLog::CreateWithSettings(Settings(), L"/app/folder");
    log->SetSniffer(&_sniffer);
    WriteLines(*log, "before");
    ASSERT_FALSE((first = WaitForLine(*log, "before 4")).empty());
    std::filesystem::rename(_logs, moved);
    WriteLines(*log, "moved");
    _clock.AdvanceMs(1000);
    WriteLines(*log, "after");
    ASSERT_FALSE((next = WaitForLine(*log, "after 4", first)).empty());
    log->SetSniffer(nullptr);
  }
  const std::string name = std::filesystem::path(WideToUtf8(first)).filename().string();
  const std::string old = ReadFile((moved / "debug" / name).string());
  EXPECT_TRUE(old.ends_with("moved 4\r\n")) << "the moved file lost lines, or got a footer it was not meant to";
  const std::string text = ReadFile(WideToUtf8(next));
  EXPECT_EQ(text.find("could not be written"), std::string::npos);
  EXPECT_EQ(text.find("moved "), std::string::npos);
  EXPECT_NE(text.find("after 4\r\n"), std::string::npos);
}

}  // namespace debug_log_folders
