// The debug log's settings file: the default file, the log folder it names, and the reading of
// values and stream switches.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "debug_log_test_util.h"
#include "foundation/debug_log/c_debug_log.h"
#include "foundation/fs/files/text_files.h"
#include "support/ends_in_time.h"

using debug_log_test::ListNames;
using debug_log_test::ReadFile;
using debug_log_test::TempFolder;
using debug_log_test::WriteFile;

namespace {

// Points the system temporary folder at a folder of the test while it lives.
class ScopedTmpDir {
 public:
  explicit ScopedTmpDir(const std::string& path) {
    const char* old = getenv("TMPDIR");
    if (old != nullptr) _old = old;
    _had = old != nullptr;
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~ScopedTmpDir() {
    if (_had) {
      setenv("TMPDIR", _old.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  std::string _old;
  bool _had = false;
};

// JSON escapes "/" as "\/".
std::string JsonPath(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

class DebugLogSettingsTest : public ::testing::Test {
 protected:
  std::shared_ptr<CDebugLog> MakeWith(const std::string& json) {
    WriteFile(_app.Sub("cfg.log_settings.json"), json);
    return CDebugLog::Create(L"cfg", _app.WPath().c_str());
  }

  TempFolder _app;
  TempFolder _tmp;
  ScopedTmpDir _tmpDir{_tmp.String()};
};

TEST_F(DebugLogSettingsTest, MissingFileIsWrittenWithTheDefaults) {
  auto log = CDebugLog::Create(L"cfg", _app.WPath().c_str());
  const std::string expected =
      "{\"EntriesPerMinute\":10000,\"LogFolderPath\":\"" + JsonPath(_tmp.String() + "/") +
      "\",\"LogSegmentSize\":1048576,\"LogStates\":[{\"TestLogStreamId\":false}],\"LoggingLevel\":2,"
      "\"MaxDaysKeepAlive\":30,\"ThreadIdLogging\":true,\"TimeLogging\":true,\"TotalBytesLimit\":31457280,"
      "\"UseFilesFilter\":true,\"WriteToDisk\":true}";
  EXPECT_EQ(ReadFile(_app.Sub("cfg.log_settings.json")), expected);
  EXPECT_EQ(log->GetSettingsFilePath(), _app.WPath() + L"/cfg.log_settings.json");
  EXPECT_EQ(log->GetLogFolder(), _tmp.WPath() + L"/cfg.logs");
  EXPECT_TRUE(std::filesystem::is_directory(_tmp.Sub("cfg.logs")));
  EXPECT_EQ(log->GetLoggingLevel(), 2);
  EXPECT_EQ(log->GetEntriesPerMinute(), 10000);
  EXPECT_EQ(log->GetMaxDaysKeepAlive(), 30);
  EXPECT_FALSE(log->GetStackDumpInDebug());
  EXPECT_EQ(log->GetLogStreamState(L"TestLogStreamId"), 1);
}

TEST_F(DebugLogSettingsTest, LogFolderResolution) {
  const std::string app = _app.String();
  struct Case {
    std::string value;
    std::string folder;
  } cases[] = {
      {"", app + "/cfg.logs"},
      {JsonPath(_tmp.String()), _tmp.String() + "/cfg.logs"},  // a leading "/" is absolute
      {"logs", app + "/logs/cfg.logs"},
      {".", app + "/./cfg.logs"},
  };
  std::filesystem::create_directory(_app.Sub("logs"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto log = MakeWith("{\"LogFolderPath\":\"" + c.value + "\",\"WriteToDisk\":false}");
    std::wstring expected = Utf8ToWide(c.folder);
    if (c.value == ".") expected = Utf8ToWide(app + "/cfg.logs");  // normalised
    EXPECT_EQ(log->GetLogFolder(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(WideToUtf8(expected)));
  }
  // A folder whose parent is missing is not created.
  auto log = MakeWith("{\"LogFolderPath\":\"missing\",\"WriteToDisk\":false}");
  EXPECT_FALSE(std::filesystem::exists(_app.Sub("missing")));
}

TEST_F(DebugLogSettingsTest, ValuesAndStreamSwitchesAreRead) {
  auto log = MakeWith(
      "{\"LogFolderPath\":\"\",\"LoggingLevel\":4,\"EntriesPerMinute\":0,\"MaxDaysKeepAlive\":\"x\","
      "\"StackDumpInDebug\":true,\"WriteToDisk\":false,\"LogStates\":["
      "{\"A\":true},{\"B\":0},{\"C\":2},{\"D\":\"on\"},{},7,{\"\":true},{\"E\":true,\"F\":true},"
      "{\"G\":1.5},{\"H\":null},{\"B\":true},{\"I\":false}]}");
  EXPECT_EQ(log->GetLoggingLevel(), 4);
  EXPECT_EQ(log->GetEntriesPerMinute(), 0);
  EXPECT_EQ(log->GetMaxDaysKeepAlive(), 30);  // a mistyped value takes its default
  EXPECT_TRUE(log->GetStackDumpInDebug());
  struct Expected {
    const wchar_t* id;
    int state;
  } expected[] = {{L"A", 2}, {L"B", 2}, {L"C", 2},  {L"D", 1}, {L"TestLogStreamId", 1},
                  {L"E", 0}, {L"G", 1}, {L"H", 1}, {L"I", 1}, {L"", 0}};
  for (const Expected& e : expected) EXPECT_EQ(log->GetLogStreamState(e.id), e.state) << WideToUtf8(e.id);
  // The file is never rewritten.
  EXPECT_EQ(ReadFile(_app.Sub("cfg.log_settings.json")).find("TotalBytesLimit"), std::string::npos);
}

// A file that cannot be read as settings (also one too large to be read at all) gives the
// defaults and is left as it is.
TEST_F(DebugLogSettingsTest, BrokenFilesGiveDefaults) {
  const std::string tooLarge = "{\"LoggingLevel\":4" + std::string(fs::kMaxSettingsFileBytes, ' ') + "}";
  for (const std::string& text :
       {std::string("not json"), std::string("[1,2]"),
        std::string("{\"LogStates\":{\"A\":true},\"LoggingLevel\":\"high\"}"), tooLarge}) {
    SCOPED_TRACE(text.substr(0, 40));
    auto log = MakeWith(text);
    EXPECT_EQ(log->GetLoggingLevel(), 2);
    EXPECT_EQ(log->GetLogStreamState(L"A"), 0);
    EXPECT_EQ(log->GetLogStreamState(L"TestLogStreamId"), 0);
    EXPECT_EQ(log->GetLogFolder(), _tmp.WPath() + L"/cfg.logs");
    EXPECT_EQ(ReadFile(_app.Sub("cfg.log_settings.json")), text);
  }
}

// A settings file that is there but cannot be used gives the defaults, is left as it is, and is
// named with the reason in one line at the log's start (which the shell puts on the console as
// well). A FIFO in its place is never waited on: a start held in its open is released after the
// deadline. A missing file is written with the defaults without such a line.
TEST_F(DebugLogSettingsTest, AnUnusableFileIsNamedInALineAtStart) {
  const std::string path = _app.Sub("cfg.log_settings.json");
  const std::string oversized(fs::kMaxSettingsFileBytes + 1, ' ');
  struct Case {
    const char* name;
    std::function<void()> make;
    const wchar_t* reason;
  };
  const Case cases[] = {
      {"a folder", [&] { std::filesystem::create_directory(path); }, L"it is not a regular file"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, L"it is not a regular file"},
      {"an oversized file", [&] { WriteFile(path, oversized); }, L"it holds more than 1048576 bytes"},
      {"bad JSON", [&] { WriteFile(path, "{\"LoggingLevel\":4"); }, L"it is not valid JSON"},
      {"JSON that is no object", [&] { WriteFile(path, "[1,2]"); }, L"it does not hold a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path);
    std::filesystem::remove_all(_tmp.Sub("cfg.logs"));
    c.make();
    const auto typeBefore = std::filesystem::symlink_status(path).type();
    const std::string bytesBefore = std::filesystem::is_regular_file(path) ? ReadFile(path) : "";
    std::shared_ptr<CDebugLog> log;
    EXPECT_TRUE(test_support::EndsInTime([&] { log = CDebugLog::Create(L"cfg", _app.WPath().c_str()); },
                                         [&] { return test_support::ReleaseFifo(path); }));
    ASSERT_NE(log, nullptr);
    const std::wstring line = L"Log settings file '" + _app.WPath() + L"/cfg.log_settings.json' cannot be used: " +
                              c.reason + L"; the default settings apply and the file is left as it is";
    EXPECT_EQ(log->GetSettingsFileNotice(), line);
    EXPECT_EQ(log->GetLoggingLevel(), 2);
    EXPECT_EQ(log->GetLogFolder(), _tmp.WPath() + L"/cfg.logs");
    log.reset();  // every line written
    std::string logged;
    for (const std::string& name : ListNames(_tmp.Sub("cfg.logs"))) logged += ReadFile(_tmp.Sub("cfg.logs/" + name));
    EXPECT_NE(logged.find(WideToUtf8(line)), std::string::npos) << logged;
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), typeBefore);
    if (typeBefore == std::filesystem::file_type::regular) {
      EXPECT_EQ(ReadFile(path), bytesBefore);
    }
  }

  std::filesystem::remove_all(path);
  auto log = CDebugLog::Create(L"cfg", _app.WPath().c_str());
  EXPECT_TRUE(log->GetSettingsFileNotice().empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST_F(DebugLogSettingsTest, RecordFolderIsMadeAbsolute) {
  DebugLogSettings settings;
  settings.logName = L"op";
  settings.WriteToDisk = false;
  for (const auto& [given, expected] : std::vector<std::pair<std::wstring, std::wstring>>{
           {L"", L"/app"}, {L"sub/dir/", L"/app/sub/dir"}, {L"/abs/dir", L"/abs/dir"}}) {
    settings.logFolder = given;
    EXPECT_EQ(CDebugLog::CreateWithSettings(settings, L"/app")->GetLogFolder(), expected);
  }
}

}  // namespace
