// The run loop on a temporary application folder: what the first and later runs store, a
// corrupted configuration file, hand-made edits, a Stop that arrives during Init, the service
// description. Each run is stopped from another thread, as the console handler does.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "foundation/build_info.h"
#include "foundation/debug_log/c_debug_log.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"
#include "ingest/app/ingest_application.h"
#include "ingest/brain/running_version.h"
#include "storage/value.h"
#include "storage/value_type_registry.h"
#include "support/counting_debug_log.h"
#include "support/process_tls.h"
#include "support/temp_folder.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

using test_support::ReadBytes;
using test_support::WriteBytes;

// The "value" of a stored record file.
JSON::Value StoredValue(const stdfs::path& file) {
  JSON::Value entry;
  EXPECT_TRUE(JSON::ParseUtf8Text(ReadBytes(file), entry)) << file;
  return entry.GetMemberOr(L"value", JSON::Value());
}

class IngestRunTest : public ::testing::Test {
 protected:
  stdfs::path Storage() const { return _folder / "storage"; }
  stdfs::path RecordFile(const std::string& type) const { return Storage() / (type + "-" + type + ".json"); }

  // Runs the application until `stopWhen` holds (checked every 10 ms, at most 20 s), then
  // stops it from this thread; returns Run's result. _stopToEnd is the time from Stop to the
  // end of Run.
  template <typename Condition>
  bool RunUntil(Condition stopWhen) {
    _log.Log().Clear();  // conditions look at this run's lines only
    IngestApplication application(_log.Shared(), Utf8ToWide(_folder.string()));
    auto run = std::async(std::launch::async, [&] { return application.Run(false, {}); });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!stopWhen() && std::chrono::steady_clock::now() < deadline) {
      if (run.wait_for(10ms) == std::future_status::ready) return run.get();
    }
    const auto stopped = std::chrono::steady_clock::now();
    application.Stop(2);
    const bool result = run.get();
    _stopToEnd = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
    return result;
  }

  // Runs until the brain has started and its controllers have set up.
  bool RunOnce() {
    return RunUntil([this] { return HasLine(L"IngestAudioController: Setup"); });
  }

  bool HasLine(const std::wstring& text) const { return _log.Shared()->HasLine(text); }
  bool HasLineContaining(const std::wstring& text) const { return _log.Shared()->HasLineContaining(text); }

  // The run's links open TLS sockets, and the process's first TLS session loads the files once
  // for every test of the program: the process's TLS files, set before it.
  net_test::ProcessTls& _tls = net_test::ProcessTls::Get();
  test_support::TempFolder _temp{"ingest-run"};
  const stdfs::path _folder = _temp.Path();
  ScopedCountingDebugLog _log;
  std::chrono::milliseconds _stopToEnd{-1};
};

TEST_F(IngestRunTest, FirstRunStoresDefaultsAndStopEndsTheRunPromptly) {
  ASSERT_TRUE(RunOnce());
  // Stop is seen at the next look at the run flag, 100 ms apart; Stop and Deinit follow.
  EXPECT_LT(_stopToEnd, 1000ms);
  std::cout << "stop to end of run: " << _stopToEnd.count() << " ms\n";

  const JSON::Value config = StoredValue(RecordFile("IngestConfig"));
  const std::wstring id = config.GetWStringOr(L"Id", L"");
  ASSERT_EQ(id.size(), 15u) << id;
  EXPECT_EQ(id.substr(0, 7), L"INGEST#");
  EXPECT_EQ(id.find_first_not_of(L"0123456789ABCDEF", 7), std::wstring::npos) << id;
  const JSON::Value& capture = config.GetMember(L"CustomCaptureFormat");
  EXPECT_EQ(capture.GetWStringOr(L"CodecType", L""), L"PCM32Float");
  EXPECT_EQ(capture.GetUInt32Or(L"SampleFreq", 0), 16000u);
  EXPECT_EQ(capture.GetUInt32Or(L"NumChans", 0), 1u);
  const QorIngest::RunningVersion running = QorIngest::MakeRunningVersion();
  EXPECT_EQ(config.GetMember(L"Version").GetWStringOr(L"BuildVersion", L""), running.BuildVersion);
  EXPECT_EQ(config.GetMember(L"Version").GetWStringOr(L"BuildDate", L""), running.BuildDate);

  EXPECT_EQ(StoredValue(RecordFile("BaseBrainConfig")).GetBoolOr(L"OperationLogEnabled", true), false);
  EXPECT_EQ(StoredValue(RecordFile("IngestConnectionInfo")).GetUInt16Or(L"SelfRtpPort", 0), 16777);
  EXPECT_EQ(StoredValue(RecordFile("IngestDebugData")).GetWStringOr(L"AudioLogCodec", L""), L"MP3");
  EXPECT_EQ(StoredValue(RecordFile("IngestUserPreferences")).GetMember(L"InputAudioDevice").GetWStringOr(L"Type", L""),
            L"Capture");
  EXPECT_FALSE(stdfs::exists(RecordFile("IngestStateInfo")));

  // The brain's lifecycle lines, and the audio path stopped before the brain stops.
  const auto lines = _log.Shared()->Lines();
  auto indexOf = [&lines](const std::wstring& text) {
    return std::find_if(lines.begin(), lines.end(), [&](const auto& line) { return line.text == text; }) -
           lines.begin();
  };
  const std::wstring order[] = {L"IngestBrain: Create", L"IngestBrain: Init begin", L"IngestBrain: Init OK",
                                L"IngestBrain: Start",  L"IngestBrain: Stop",       L"IngestAudioController: Deinit",
                                L"IngestBrain: Deinit", L"IngestBrain: Destroy"};
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    EXPECT_LT(indexOf(order[i]), indexOf(order[i + 1])) << WideToUtf8(order[i]);
  }
  EXPECT_LT(indexOf(L"IngestBrain: Destroy"), static_cast<std::ptrdiff_t>(lines.size()));
}

TEST_F(IngestRunTest, SecondRunWritesNothingNewAndAnotherVersionIsStampedOnce) {
  ASSERT_TRUE(RunOnce());
  const std::string first = ReadBytes(RecordFile("IngestConfig"));
  const auto firstTime = stdfs::last_write_time(RecordFile("IngestConfig"));
  ASSERT_TRUE(RunOnce());
  EXPECT_EQ(ReadBytes(RecordFile("IngestConfig")), first);
  EXPECT_EQ(stdfs::last_write_time(RecordFile("IngestConfig")), firstTime);

  // A configuration of an older build keeps its fields and gets the running version.
  JSON::Value config = StoredValue(RecordFile("IngestConfig"));
  const std::wstring id = config.GetWStringOr(L"Id", L"");
  config[L"Version"][L"BuildVersion"].SetString(L"v0.9.0");
  config[L"Version"][L"HwFirmware"].SetString(L"hw-7");
  config[L"RecordQueueSizeMs"].SetUInt32(250);
  JSON::Value entry;
  entry[L"key"].SetString(L"IngestConfig");
  entry[L"type"].SetString(L"IngestConfig");
  entry[L"value"] = config;
  WriteBytes(RecordFile("IngestConfig"), WideToUtf8(entry.ToString()));
  stdfs::remove_all(Storage() / "copy");  // the mirror would otherwise win as the complete side

  ASSERT_TRUE(RunOnce());
  const JSON::Value stamped = StoredValue(RecordFile("IngestConfig"));
  EXPECT_EQ(stamped.GetWStringOr(L"Id", L""), id);
  EXPECT_EQ(stamped.GetUInt32Or(L"RecordQueueSizeMs", 0), 250u);
  EXPECT_EQ(stamped.GetMember(L"Version").GetWStringOr(L"BuildVersion", L""),
            QorIngest::MakeRunningVersion().BuildVersion);
  EXPECT_EQ(stamped.GetMember(L"Version").GetWStringOr(L"HwFirmware", L""), L"hw-7");
}

TEST_F(IngestRunTest, EmptyIdIsReplacedByANewDefaultConfiguration) {
  WriteBytes(RecordFile("IngestConfig"),
             R"({"key":"IngestConfig","type":"IngestConfig","value":{"Id":"","NumRtpChannels":4,)"
             R"("Version":{"BuildVersion":"v1.0.0"}}})");
  ASSERT_TRUE(RunOnce());
  const JSON::Value config = StoredValue(RecordFile("IngestConfig"));
  EXPECT_EQ(config.GetWStringOr(L"Id", L"").substr(0, 7), L"INGEST#");
  EXPECT_EQ(config.GetUInt32Or(L"NumRtpChannels", 0), 1u);
}

TEST_F(IngestRunTest, CorruptedConfigurationFailsTheRunAndKeepsEveryFile) {
  ASSERT_TRUE(RunOnce());
  const std::string broken = R"({"key":"IngestConfig","type":"IngestConfig","value":{"Id":"I)";
  WriteBytes(RecordFile("IngestConfig"), broken);
  stdfs::remove_all(Storage() / "copy");
  const std::string connection = ReadBytes(RecordFile("IngestConnectionInfo"));

  EXPECT_FALSE(RunUntil([] { return false; }));
  EXPECT_TRUE(HasLineContaining(L"CANNOT READ STORAGE - JSON FILE(S) CORRUPTED"));
  EXPECT_FALSE(HasLine(L"IngestBrain: Init OK"));
  EXPECT_FALSE(HasLine(L"IngestBrain: Start"));
  EXPECT_FALSE(HasLine(L"IngestBrain: Stop"));
  EXPECT_FALSE(HasLine(L"IngestBrain: Deinit"));
  EXPECT_EQ(ReadBytes(RecordFile("IngestConfig")), broken);
  EXPECT_EQ(ReadBytes(Storage() / "IngestConfig-IngestConfig.json.err"), broken);
  EXPECT_EQ(ReadBytes(RecordFile("IngestConnectionInfo")), connection);
  EXPECT_TRUE(stdfs::exists(RecordFile("BaseBrainConfig")));
  EXPECT_TRUE(stdfs::exists(RecordFile("IngestDebugData")));
  EXPECT_TRUE(stdfs::exists(RecordFile("IngestUserPreferences")));
}

// A careless connection record file at load is refused in a line naming it and kept in its
// error file; the mirror's record is loaded and written back over it, so the operator's
// addresses stay and nothing is reset.
TEST_F(IngestRunTest, ACarelessConnectionRecordAtLoadLeavesTheStoredOne) {
  ASSERT_TRUE(RunOnce());
  JSON::Value info = StoredValue(RecordFile("IngestConnectionInfo"));
  info[L"ServerIpAddrB1"].SetString(L"10.9.8.7");
  JSON::Value entry;
  entry[L"key"].SetString(L"IngestConnectionInfo");
  entry[L"type"].SetString(L"IngestConnectionInfo");
  entry[L"value"] = info;
  const std::string stored = WideToUtf8(entry.ToString());
  entry[L"value"][L"ServerTcpPortB"].SetUInt32(70000);
  const std::string outOfRange = WideToUtf8(entry.ToString());
  struct Case {
    const char* name;
    std::string text;
    std::wstring reason;
  };
  const Case cases[] = {
      {"another type", R"({"key":"IngestConnectionInfo","type":"IngestDebugData","value":{}})",
       L"it holds the record of type 'IngestDebugData' under key 'IngestConnectionInfo', whose file is "
       L"'IngestDebugData-IngestConnectionInfo.json'"},
      {"a value that is not an object", R"({"key":"IngestConnectionInfo","type":"IngestConnectionInfo","value":"x"})",
       L"its \"value\" is not an object"},
      {"a port beyond 65535", outOfRange, L"its \"value\" does not read as a record of type 'IngestConnectionInfo'"},
  };
  const stdfs::path errorFile = Storage() / "IngestConnectionInfo-IngestConnectionInfo.json.err";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Storage() / "copy" / RecordFile("IngestConnectionInfo").filename(), stored);
    WriteBytes(RecordFile("IngestConnectionInfo"), c.text);
    ASSERT_TRUE(RunOnce());
    EXPECT_EQ(ReadBytes(RecordFile("IngestConnectionInfo")), stored);
    EXPECT_EQ(ReadBytes(errorFile), c.text);
    const std::wstring line = L"Storage file '" + Utf8ToWide(RecordFile("IngestConnectionInfo").string()) +
                              L"' refused: " + c.reason;
    EXPECT_TRUE(HasLineContaining(line)) << WideToUtf8(line);
    EXPECT_FALSE(HasLineContaining(L"Reset and rewrite connection info"));
    stdfs::remove(errorFile);
  }
}

TEST_F(IngestRunTest, EditFilePlacedBeforeStartIsAppliedAndRemoved) {
  const stdfs::path edit = _folder / "storage-edit" / "debug.json";
  WriteBytes(edit, R"({"key":"IngestDebugData","type":"IngestDebugData","value":{"LoopBackAudio":true}})");
  ASSERT_TRUE(RunUntil([&] { return !stdfs::exists(edit); }));
  EXPECT_FALSE(stdfs::exists(edit));
  EXPECT_TRUE(StoredValue(RecordFile("IngestDebugData")).GetBoolOr(L"LoopBackAudio", false));
}

// A record type whose creation, while the storage loads during Init, asks the run to stop.
struct StopRequest {
  static const JSON::FieldTable<StopRequest>& Fields() {
    static const JSON::FieldTable<StopRequest> table{};
    return table;
  }
};
const std::wstring_view kStopRequestTypeId = L"IngestRunTestStopRequest";
using StopRequestValue = Storage::Value<StopRequest, &kStopRequestTypeId, true>;
std::unique_ptr<Storage::ValueBase> MakeStopRequest() {
  IngestApplication(nullptr).Stop(0);
  return std::make_unique<StopRequestValue>();
}

TEST_F(IngestRunTest, StopDuringInitEndsTheRunRightAfterStart) {
  const Storage::ScopedValueTypeRegistration<StopRequestValue> registration(&MakeStopRequest);
  WriteBytes(Storage() / "IngestRunTestStopRequest-IngestRunTestStopRequest.json",
             R"({"key":"IngestRunTestStopRequest","type":"IngestRunTestStopRequest","value":{}})");
  IngestApplication application(_log.Shared(), Utf8ToWide(_folder.string()));
  auto run = std::async(std::launch::async, [&] { return application.Run(false, {}); });
  const bool ended = run.wait_for(10s) == std::future_status::ready;
  if (!ended) application.Stop(0);  // the request was lost: end the run all the same
  EXPECT_TRUE(ended);
  EXPECT_TRUE(run.get());
  EXPECT_TRUE(HasLine(L"IngestBrain: Start"));
  EXPECT_TRUE(HasLine(L"IngestBrain: Deinit"));
}

// The real debug log in the application folder: its file appears with its header.
TEST_F(IngestRunTest, DebugLogFileAppearsWithItsHeader) {
  WriteBytes(_folder / "trevanna.log_settings.json", R"({"LogFolderPath": ")" + _folder.string() + R"("})");
  std::shared_ptr<CDebugLog> log = CDebugLog::Create(L"trevanna", Utf8ToWide(_folder.string()).c_str());
  SetEnvironmentDebugLogProvider([log] { return log; });
  {
    IngestApplication application(log, Utf8ToWide(_folder.string()));
    auto run = std::async(std::launch::async, [&] { return application.Run(false, {}); });
    // Real time: the application runs a moment before it is stopped.
    std::this_thread::sleep_for(200ms);
    application.Stop(2);
    EXPECT_TRUE(run.get());
  }
  SetEnvironmentDebugLogProvider(nullptr);
  log.reset();  // the writer thread ends and the file is complete

  std::string text;
  for (const auto& file : stdfs::recursive_directory_iterator(_folder / "trevanna.logs")) {
    if (file.path().extension() == ".log") text += ReadBytes(file.path());
  }
  EXPECT_NE(text.find("<<< BUILD VER >>>"), std::string::npos) << text;
  EXPECT_NE(text.find("<<< BEGIN LOG >>>"), std::string::npos);
  EXPECT_NE(text.find("IngestBrain: Init OK"), std::string::npos);
  EXPECT_NE(text.find("IngestBrain: Destroy"), std::string::npos);
}

TEST(IngestApplicationInfo, ServiceDescriptionAndVersionText) {
  IngestApplication application(nullptr);
  ServiceInfo info;
  info.Dependencies = L"stale";
  application.GetServiceInfo(info);
  EXPECT_EQ(info.ServiceName, L"BrenkQuorvelIngestService");
  EXPECT_EQ(info.DisplayText, L"Ingest Service for Brenk Quorvel project");
  EXPECT_EQ(info.Account, L"NT AUTHORITY\\LocalService");
  EXPECT_EQ(info.Dependencies, L"");
  EXPECT_EQ(info.StartType, 3u);
  const std::wstring prefix = L"trevanna " + QorIngest::MakeRunningVersion().BuildVersion + L" -- build  ";
  EXPECT_EQ(info.VersionText.substr(0, prefix.size()), prefix) << WideToUtf8(info.VersionText);
  // The platform built for, not a fixed system name.
  EXPECT_NE(info.VersionText.find(Utf8ToWide(build_info::Platform())), std::wstring::npos);
  EXPECT_EQ(info.VersionText.find(L"Windows"), std::wstring::npos);
}

TEST(RunningVersion, VersionTextsAndElevenCharacterDate) {
  const QorIngest::RunningVersion running = QorIngest::MakeRunningVersion();
  EXPECT_EQ(running.BuildVersion, L"v" + Utf8ToWide(build_info::Version()));
  ASSERT_EQ(running.BuildDate.size(), 11u) << WideToUtf8(running.BuildDate);
  EXPECT_EQ(running.BuildDate.substr(7), Utf8ToWide(std::string(build_info::BuildDate()).substr(0, 4)));
  EXPECT_EQ(running.SourceRevision, Utf8ToWide(build_info::SourceRevision()));
  const std::wstring banner = build_info::BuildBanner();
  EXPECT_EQ(banner.substr(0, 9), L"trevanna ");
  EXPECT_NE(banner.find(L" " + running.BuildVersion + L" " + running.BuildDate + L" "), std::wstring::npos);
}

}  // namespace
