// The debug log's settings file: the default file, the log folder it names, and the reading of
// values and stream switches.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "debug_log_test_util.h"
#include "foundation/debug_log/c_debug_log.h"
#include "foundation/fs/files/text_files.h"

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
