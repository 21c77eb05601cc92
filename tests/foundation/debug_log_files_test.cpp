// The debug log's files: segment names, header and footer blocks, rotation by size and on
// request, the single appended file, and the refusal of unsafe files and folders.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <thread>

#include "debug_log_test_util.h"
#include "foundation/build_info.h"
#include "foundation/debug_log/c_debug_log.h"
#include "foundation/time/clock.h"
#include "support/wait_for.h"

using debug_log_test::LineCollector;
using debug_log_test::ListNames;
using debug_log_test::LogStampText;
using debug_log_test::ReadFile;
using debug_log_test::SplitCrLf;
using debug_log_test::TempFolder;
using debug_log_test::WriteFile;

namespace {

// Closing line of a log file. The tests use it to find where the body ends and to see that a log
// was closed properly.
const char* const kEndLog = "-------------------------<<< END LOG >>>-------------------------";

// Gives each test a folder of its own and a manual clock that moves only when the test advances
// it, so segment names and time stamps can be worked out exactly. _scope refers to _clock and must
// stay declared after it, so that it is destroyed first.
class DebugLogFilesTest : public ::testing::Test {
 protected:
  DebugLogSettings Settings() { return debug_log_test::PlainSettings(_folder.WPath(), L"seg"); }
  std::shared_ptr<CDebugLog> Make(const DebugLogSettings& settings) {
    return CDebugLog::CreateWithSettings(settings, L"/app/folder");
  }
  // Waits until the log has a file open other than `other`; returns its name.
  static std::wstring WaitForFile(CDebugLog& log, const std::wstring& other = std::wstring()) {
    std::wstring name;
    // The writer thread opens files in its own time, so the name is polled. A log without an open
    // file reports an empty name, which never counts as opened.
    const bool opened = test_support::WaitFor(
        [&] {
          name = log.GetCurrentFileName();
          return !name.empty() && name != other;
        },
        std::chrono::seconds(10));
    // A timeout gives an empty string, so a caller that needs the file has to check for it.
    return opened ? name : std::wstring();
  }
  // "seg-YYYY-MM-DD HH_MM_SS.mmm.log" for the instant.
  static std::string SegmentName(int64_t ticks) {
    return "seg-" + LogStampText(ticks, true) + ".log";
  }

  TempFolder _folder;
  // Clock ticks are 100 ns, so 10000 of them are one millisecond and the clock starts 7 ms after
  // its default time.
  foundation::ManualClock _clock{foundation::ManualClock::kDefaultWallTime100ns + 7 * 10000};
  foundation::ScopedClock _scope{_clock};
};

TEST_F(DebugLogFilesTest, SegmentNameHeaderAndFooterAreExact) {
  DebugLogSettings settings = Settings();
  settings.LoggingLevel = 3;
  settings.LogSegmentSize = 5000;
  settings.TotalBytesLimit = 123456;
  settings.MaxDaysKeepAlive = 9;
  settings.EntriesPerMinute = 77;
  settings.headerTextProvider = [] { return std::wstring(L"provided header"); };
  settings.footerTextProvider = [] { return std::wstring(); };
  // The writer thread may open the first file, and call the header writer, before the log is
  // handed over here.
  std::mutex madeMutex;
  // A weak pointer, because a strong one here would outlive log.reset() below and keep the log,
  // and with it the footer, from being finished before the file is read.
  std::weak_ptr<CDebugLog> made;
  settings.headerWriter = [&] {
    std::shared_ptr<CDebugLog> log;
    {
      std::lock_guard lock(madeMutex);
      log = made.lock();
    }
    // Null while Make has not yet returned; that file then gets no line from the header writer.
    // The mutex covers only the handover and is released before the log is called.
    if (log) log->WriteDirect("from header writer");
  };
  auto log = Make(settings);
  {
    std::lock_guard lock(madeMutex);
    made = log;
  }
  // The first file may have been opened before the writer could reach the log; look at the next.
  const std::wstring first = WaitForFile(*log);
  // The step gives the second segment a time stamp of its own; the first one's name is worked out
  // below as the clock's time less 1000 * 10000 ticks.
  _clock.AdvanceMs(1000);
  log->StartNewSegment();
  // Without this wait the body line could still land in the first file.
  WaitForFile(*log, first);
  LineCollector sniffer;
  log->SetSniffer(&sniffer);
  log->Write(L"body", 0);
  ASSERT_TRUE(sniffer.WaitFor(1));  // the header writer has run by then
  log->SetSniffer(nullptr);
  // Dropping the last reference closes the log, so the footer is in the file before it is read.
  log.reset();

  const std::string name = SegmentName(_clock.WallTime100ns());
  ASSERT_EQ(ListNames(_folder.String()), (std::vector<std::string>{SegmentName(_clock.WallTime100ns() - 1000 * 10000), name}));
  const std::vector<std::string> expected = {
      "------------------------<<< BUILD VER >>>------------------------",
      "",  // build banner, checked below
      "-----------------------<<< COMMIT HASH >>>-----------------------",
      "",  // revision, checked below
      "----------------------<<< LOG PARAMETERS >>>---------------------",
      "App Folder Path : /app/folder",
      "Log Folder Path : " + _folder.String(),
      "Debug Log Name  : seg",
      "Logger severity level      : 3",
      "Max days to keep files     : 9",
      "Max total bytes in files   : 123456",
      "Max bytes per log file     : 5000",
      "Max log records per minute : 77",
      "------------------------<<< BEGIN LOG >>>------------------------",
      "provided header",
      "from header writer",
      "body",
      "",  // the footer provider's empty text is still a line
      kEndLog,
  };
  std::vector<std::string> lines = SplitCrLf(ReadFile(_folder.Sub(name)));
  ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
  // The banner names the program and its version.
  EXPECT_EQ(lines[1], WideToUtf8(build_info::BuildBanner()));
  EXPECT_EQ(lines[1].rfind(std::string("trevanna v") + build_info::Version() + " ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[3].size(), 40u);
  EXPECT_EQ(lines[3].find_first_not_of("0123456789abcdef"), std::string::npos);
  // Banner and revision change from build to build. Once checked they are emptied to match the
  // empty placeholders in the expected list.
  lines[1].clear();
  lines[3].clear();
  EXPECT_EQ(lines, expected);
}

TEST_F(DebugLogFilesTest, HeaderLinesCarryDirectPrefixes) {
  DebugLogSettings settings = Settings();
  settings.TimeLogging = true;
  // Segment size 0 means one file named after the log alone, without a time stamp.
  settings.LogSegmentSize = 0;
  // A log dropped as soon as it is made still leaves a file with its header.
  Make(settings).reset();
  const std::vector<std::string> lines = SplitCrLf(ReadFile(_folder.Sub("seg.log")));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            LogStampText(_clock.WallTime100ns()) + " @ ------------------------<<< BUILD VER >>>------------------------");
}

// Twenty lines of 100 bytes make 2000, and the header's bytes count too, so the limit is passed
// once and two files result.
TEST_F(DebugLogFilesTest, RotatesAfterTheLineThatPassesTheSegmentSize) {
  DebugLogSettings settings = Settings();
  settings.LogSegmentSize = 2000;
  constexpr int kLines = 20;
  {
    auto log = Make(settings);
    for (int i = 0; i < kLines; ++i) {
      // Two digits and the NUL need three bytes. With 96 x the line has 98 characters, and CR LF
      // makes 100.
      char text[8];
      snprintf(text, sizeof text, "%02d", i);
      log->Write(std::string(text) + std::string(96, 'x'), 0);  // 100 bytes with CR LF
    }
  }
  const std::vector<std::string> names = ListNames(_folder.String());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], SegmentName(_clock.WallTime100ns()));
  // The clock stood still: the second segment took the next free millisecond.
  EXPECT_EQ(names[1], SegmentName(_clock.WallTime100ns() + 10000));

  const std::string first = ReadFile(_folder.Sub(names[0]));
  // The footer's offset equals the bytes of header and body before it. If it were 2050, the file
  // held 1950 before its last line, still within the limit, so that line belonged here.
  const size_t footer = first.rfind(std::string(kEndLog) + "\r\n");
  ASSERT_NE(footer, std::string::npos);
  EXPECT_GT(footer, 2000u);        // the last line took the count past the limit...
  EXPECT_LE(footer - 100, 2000u);  // ...and was still written into the old file
  std::vector<std::string> body;
  for (const std::string& name : names) {
    for (const std::string& line : SplitCrLf(ReadFile(_folder.Sub(name)))) {
      // Body lines are told from header and footer lines by their length alone.
      if (line.size() == 98) body.push_back(line.substr(0, 2));
    }
  }
  ASSERT_EQ(body.size(), static_cast<size_t>(kLines));
  // Reading both files in name order must give 0 to 19, so rotation neither loses, repeats nor
  // reorders a line.
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(std::stoi(body[i]), i);
}

TEST_F(DebugLogFilesTest, StartNewSegmentTwiceStartsOneNewFile) {
  DebugLogSettings settings = Settings();
  // 1 MiB is far more than this test writes, so only the requests can start a new file.
  settings.LogSegmentSize = 1 << 20;
  auto log = Make(settings);
  const std::wstring first = WaitForFile(*log);
  ASSERT_FALSE(first.empty());
  _clock.AdvanceMs(1000);
  // Hold the writer inside a sniffer so that both requests come before it reacts.
  struct Gate : IDebugLogSniffer {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, open = false;
    // Blocks the writer thread inside the callback. The wait releases the mutex, so the test can
    // take it to open the gate, and once open it lets later lines straight through.
    void OnLine(const std::wstring&) override {
      std::unique_lock<std::mutex> guard(lock);
      entered = true;
      changed.notify_all();
      changed.wait(guard, [this] { return open; });
    }
  } gate;
  log->SetSniffer(&gate);
  log->Write(L"hold", 0);
  {
    std::unique_lock<std::mutex> guard(gate.lock);
    // The requests must not be made until the writer is known to be held.
    ASSERT_TRUE(gate.changed.wait_for(guard, std::chrono::seconds(10), [&] { return gate.entered; }));
  }
  // StartNewSegment returns the name of the file still open. The held writer has not reacted, so
  // both calls give the first name.
  EXPECT_EQ(log->StartNewSegment(), first);
  EXPECT_EQ(log->StartNewSegment(), first);
  {
    std::lock_guard<std::mutex> guard(gate.lock);
    gate.open = true;
    gate.changed.notify_all();
  }
  EXPECT_EQ(WaitForFile(*log, first), _folder.WPath() + L"/" + Utf8ToWide(SegmentName(_clock.WallTime100ns())));
  // The gate is declared after the log and would be destroyed before it, so it is detached first.
  log->SetSniffer(nullptr);
  log.reset();
  // A second rotation for the second request would show up as a third file.
  EXPECT_EQ(ListNames(_folder.String()).size(), 2u);
}

TEST_F(DebugLogFilesTest, SingleFileIsAppendedAcrossRuns) {
  DebugLogSettings settings = Settings();
  settings.LogSegmentSize = 0;
  // Each pass destroys its log at the end, which writes the footer before the next run opens the
  // same file.
  for (const wchar_t* text : {L"first run", L"second run"}) {
    auto log = Make(settings);
    log->Write(std::wstring(text), 0);
  }
  ASSERT_EQ(ListNames(_folder.String()), std::vector<std::string>{"seg.log"});
  const std::vector<std::string> lines = SplitCrLf(ReadFile(_folder.Sub("seg.log")));
  std::vector<std::string> interesting;
  for (const std::string& line : lines) {
    if (line == "first run" || line == "second run" || line == kEndLog || line.find("BUILD VER") != std::string::npos) {
      interesting.push_back(line);
    }
  }
  const std::string buildVer = "------------------------<<< BUILD VER >>>------------------------";
  // The second run adds a complete block, header included, after the first run's footer.
  EXPECT_EQ(interesting, (std::vector<std::string>{buildVer, "first run", kEndLog, buildVer, "second run", kEndLog}));
}

TEST_F(DebugLogFilesTest, SymbolicLinkIsNotFollowed) {
  DebugLogSettings settings = Settings();
  settings.LogSegmentSize = 0;
  TempFolder elsewhere;
  const std::string target = elsewhere.Sub("precious");
  WriteFile(target, "keep me");
  // The link stands at the very path the log would open, and its target lies outside the log
  // folder.
  ASSERT_EQ(symlink(target.c_str(), _folder.Sub("seg.log").c_str()), 0);
  LineCollector sniffer;
  {
    auto log = Make(settings);
    log->SetSniffer(&sniffer);
    log->Write(L"still reaches the sniffer", 0);
    ASSERT_TRUE(sniffer.WaitFor(1));
    // An empty name shows that no file was opened, while lines still reach the sniffer.
    EXPECT_EQ(log->GetCurrentFileName(), L"");
    log->SetSniffer(nullptr);
  }
  EXPECT_EQ(ReadFile(target), "keep me");
}

// A folder somebody else could swap files in is refused; the log goes to a folder of its own in
// the application folder instead, and says so in one line.
TEST_F(DebugLogFilesTest, FolderNotOursIsRefusedForOneInTheApplicationFolder) {
  // Only root can chown a folder to another user.
  if (geteuid() != 0) GTEST_SKIP() << "needs to give a folder to another user";
  const std::string app = _folder.Sub("app");
  ASSERT_EQ(mkdir(app.c_str(), 0755), 0);
  struct Case {
    const char* name;
    mode_t mode;
    const wchar_t* reason;
  };
  const Case cases[] = {
      {"shared", 0777, L"\" is writable by other users and not owned by this user; log files are not written there"},
      {"theirs", 0755, L"\" is not owned by this user or root; log files are not written there"},
  };
  DebugLogSettings settings = Settings();
  for (const Case& c : cases) {
    const std::string folder = _folder.Sub(c.name);
    ASSERT_EQ(mkdir(folder.c_str(), c.mode), 0);
    // mkdir's mode is reduced by the umask, 0777 becoming 0755 under 022, so chmod sets it
    // exactly.
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    settings.logFolder = Utf8ToWide(folder);
    LineCollector sniffer;
    {
      auto log = CDebugLog::CreateWithSettings(settings, Utf8ToWide(app).c_str());
      log->SetSniffer(&sniffer);
      log->Write(L"line", 0);
      // Two lines are due: the notice about the refused folder, then the test's own.
      ASSERT_TRUE(sniffer.WaitFor(2));
      log->SetSniffer(nullptr);
    }
    EXPECT_TRUE(ListNames(folder).empty()) << c.name;
    EXPECT_EQ(ListNames(app + "/seg.logs").size(), 1u) << c.name;
    EXPECT_EQ(sniffer.Lines().at(0), L"Log folder \"" + Utf8ToWide(folder) + c.reason +
                                         L"; they go to the application folder's \"" + Utf8ToWide(app) +
                                         L"/seg.logs\"\r\n");
    // Removed so that the next case again finds exactly one file there.
    std::filesystem::remove_all(app + "/seg.logs");
  }

  // The same folder, ours again, is used.
  const std::string folder = _folder.Sub("theirs");
  // The settings still name this folder from the last case, so the owner is all that changes.
  ASSERT_EQ(chown(folder.c_str(), geteuid(), getegid()), 0);
  CDebugLog::CreateWithSettings(settings, Utf8ToWide(app).c_str()).reset();
  EXPECT_EQ(ListNames(folder).size(), 1u);
}

}  // namespace
