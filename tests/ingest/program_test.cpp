// The built trevanna program, run as a separate process in an application folder of its own:
// a console run stopped by Ctrl-C, its logins to the fake server pair, a storage holding a record
// of every stored type, a corrupted configuration or an unregistered type that ends the run by
// itself, the start outside the service manager and the device listings.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_server_pair.h"
#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"
#include "ingest/records/ingest_config.h"
#include "storage/entry_codec.h"
#include "storage/filer/record_file_names.h"
#include "storage/value_type_registry.h"
#include "support/program_folder.h"
#include "support/shell_process.h"
#include "support/wait_for.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using shell_test::ExpectNoSanitizerReport;
using shell_test::Outcome;
using shell_test::ProgramFolder;
using shell_test::ReadFile;
using shell_test::ShellFolder;
using shell_test::ShellProcess;
using shell_test::WaitForFile;

TEST(Program, ConsoleRunStoresItsRecordsLogsAndEndsOnCtrlC) {
  ProgramFolder folder;
  ShellProcess program(folder.Shell(), {"-runapp"}, {});
  ASSERT_GT(program.Pid(), 0);
  ASSERT_TRUE(WaitForFile(folder.RecordFile("IngestConfig"), 10s)) << program.Output();

  const auto signalled = std::chrono::steady_clock::now();
  program.Signal(SIGINT);
  const Outcome outcome = program.Finish(3s);  // kills the program when it does not end
  const auto stopTime = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
  std::cout << "Ctrl-C to end of program: " << stopTime.count() << " ms\n";
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  ExpectNoSanitizerReport(outcome);
  EXPECT_LT(stopTime, 1500ms);
  EXPECT_NE(outcome.output.find("Running service as application (press Ctrl/C or Ctrl/Break to exit)\n\n"),
            std::string::npos)
      << outcome.output;

  JSON::Value entry;
  ASSERT_TRUE(JSON::ParseUtf8Text(ReadFile(folder.RecordFile("IngestConfig").string()), entry));
  const std::wstring id = entry.GetMemberOr(L"value", JSON::Value()).GetWStringOr(L"Id", L"");
  ASSERT_EQ(id.size(), 15u);
  EXPECT_EQ(id.substr(0, 7), L"INGEST#");
  EXPECT_EQ(id.find_first_not_of(L"0123456789ABCDEF", 7), std::wstring::npos);
  for (const char* type : {"BaseBrainConfig", "IngestConnectionInfo", "IngestDebugData", "IngestUserPreferences"}) {
    EXPECT_TRUE(stdfs::exists(folder.RecordFile(type))) << type;
  }

  const std::string log = folder.LogText();
  EXPECT_NE(log.find("<<< BUILD VER >>>"), std::string::npos) << log;
  EXPECT_NE(log.find("<<< BEGIN LOG >>>"), std::string::npos);
  EXPECT_NE(log.find("Running service as application by commandline"), std::string::npos);
  EXPECT_NE(log.find("IngestBrain: Destroy"), std::string::npos);
  EXPECT_NE(log.find("NetManager \"Ingest\" started; service thread ID="), std::string::npos) << log;
  EXPECT_NE(log.find("NetManager \"Ingest\" main thread ended"), std::string::npos) << log;
}

// Against the fake server pair on free ports, named through a storage edit, TLS with the pair's CA
// as the application folder's trust file: the program logs in to both servers, and Ctrl-C ends
// it cleanly while its links are up.
TEST(Program, LogsInToBothServersOfThePairAndEndsOnCtrlC) {
  ProgramFolder folder;
  fake_servers::PairOptions options;
  options.a = {{"127.0.0.1"}, 0, true};
  options.b = {{"127.0.0.3"}, 0, true};
  options.appFolder = folder.Path();
  fake_servers::FakeServerPair pair(options);
  pair.Start();
  const std::string portA = std::to_string(pair.Port(fake_servers::ServerId::A));
  const std::string portB = std::to_string(pair.Port(fake_servers::ServerId::B));
  stdfs::create_directories(folder.Path() / "storage-edit");
  std::ofstream(folder.Path() / "storage-edit" / "servers.json")
      << R"({"key":"IngestConnectionInfo","type":"IngestConnectionInfo","value":{)"
      << R"("SelfIpAddr1":"127.0.0.1","SelfRtpPort":16777,"ServerIpAddrA1":"127.0.0.1","ServerTcpPortA":)" << portA
      << R"(,"ServerIpAddrB1":"127.0.0.3","ServerTcpPortB":)" << portB
      << R"(,"ServerSecureTcpA":true,"ServerSecureTcpB":true}})";

  const auto started = std::chrono::steady_clock::now();
  ShellProcess program(folder.Shell(), {"-runapp"}, {});
  ASSERT_GT(program.Pid(), 0);
  const auto loginA = pair.WaitForMessage(fake_servers::ServerId::A, "login", 5s);
  const auto loginB = pair.WaitForMessage(fake_servers::ServerId::B, "login", 5s);
  std::cout << "start to both logins: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
            << " ms\n";
  program.Signal(SIGINT);
  const Outcome outcome = program.Finish(3s);
  ASSERT_TRUE(loginA.has_value()) << outcome.output;
  EXPECT_TRUE(loginB.has_value());
  EXPECT_EQ(loginA->message.value("tcp-port-server-a", 0), pair.Port(fake_servers::ServerId::A));
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  ExpectNoSanitizerReport(outcome);
}

// The kernel's names of the process's threads other than its main thread (a thread that ended
// meanwhile is left out).
std::vector<std::string> OtherThreadNames(pid_t pid) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& task : stdfs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    if (task.path().filename() == std::to_string(pid)) continue;
    std::string name = ReadFile((task.path() / "comm").string());
    if (name.empty()) continue;
    if (name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  return names;
}

// Every thread comes from the one starter, which names it (a thread started otherwise would carry
// the name of the thread that made it) and gives it its crash stack.
TEST(Program, EveryThreadOfAConsoleRunHasTheStartersName) {
  const std::set<std::string> starterNames = {"debug log",   "UsageCounters", "ConsoleCtrl", "KvsFiler",
                                              "KvsOpLog",    "EventQueue",    "SimpleTimer", "CoreWatchDog",
                                              "ServiceWork", "ServiceMain",   "WorkItem",    "MyThread",
                                              "NetLoop",     "NetPost",       "UdpSockAuto", "KvsFlush",
                                              "RepeatReporter"};
  const auto fromStarter = [&](const std::string& name) {
    return starterNames.count(name) == 1 || name.rfind("BgWorker ", 0) == 0;
  };
  ProgramFolder folder;
  ShellProcess program(folder.Shell(), {"-runapp"}, {});
  ASSERT_GT(program.Pid(), 0);
  ASSERT_TRUE(WaitForFile(folder.RecordFile("IngestConfig"), 10s)) << program.Output();
  // A thread caught in its first instant still has its maker's name: look again a little later.
  std::vector<std::string> names;
  test_support::WaitFor(
      [&] {
        names = OtherThreadNames(program.Pid());
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer's runtime has a thread of its own, made before main, with the program's name.
        const std::string comm = ReadFile("/proc/" + std::to_string(program.Pid()) + "/comm");
        const auto runtimeThread = std::find(names.begin(), names.end(), comm.substr(0, comm.find('\n')));
        if (runtimeThread != names.end()) names.erase(runtimeThread);
#endif
        return std::all_of(names.begin(), names.end(), fromStarter);
      },
      5s);
  program.Signal(SIGINT);
  EXPECT_EQ(program.Finish(3s).exitCode, 0);
  EXPECT_GE(names.size(), 5u);
  for (const std::string& name : names) EXPECT_TRUE(fromStarter(name)) << name;
}

// A valid record of the type: its default, except where a default record is not one the type
// reads back.
std::unique_ptr<Storage::ValueBase> ValidRecord(const std::wstring& type) {
  std::unique_ptr<Storage::ValueBase> value = Storage::ValueTypeRegistry::Create(type);
  if (auto* config = dynamic_cast<QorIngest::IngestConfigValue*>(value.get())) {
    // A configuration without a build version is the legacy form, which needs other members.
    config->ResetToDefaults();
    config->Version.BuildVersion = L"v0.9.0";
    config->Version.BuildDate = L"Jan  1 2024";
  }
  return value;
}

// The test program registers the stored types as the program's start-up does, so the registry
// here lists every type the program knows: the program must load a valid record of each type it
// keeps on disk, and start beside a file of a type it holds in memory alone.
TEST(Program, LoadsAValidRecordOfEveryRegisteredType) {
  ProgramFolder folder;
  stdfs::create_directories(folder.Storage());
  const std::vector<std::wstring> types = Storage::ValueTypeRegistry::TypeNames();
  ASSERT_GE(types.size(), 12u);
  std::vector<std::string> files;
  std::vector<std::string> memoryOnly;
  for (const std::wstring& type : types) {
    SCOPED_TRACE(WideToUtf8(type));
    std::unique_ptr<Storage::ValueBase> value = ValidRecord(type);
    ASSERT_NE(value, nullptr);
    std::string text;
    ASSERT_TRUE(value->ToEntryText(text, type).IsOk());
    // A default record the type itself cannot read back would prove nothing about the program.
    ASSERT_NE(Storage::ValueFromEntryText(text), nullptr) << text;
    const std::string name = WideToUtf8(Storage::MakeValueFileName(type, type));
    std::ofstream(folder.Storage() / name, std::ios::binary) << text;
    (value->IsPersistent() ? files : memoryOnly).push_back(name);
  }
  ASSERT_FALSE(memoryOnly.empty());

  ShellProcess program(folder.Shell(), {"-runapp"}, {});
  ASSERT_TRUE(program.WaitForOutput("Running service as application")) << program.Output();
  test_support::WaitFor([&] { return folder.LogText().find("IngestBrain: Start") != std::string::npos; }, 10s);
  program.Signal(SIGINT);
  const Outcome outcome = program.Finish(5s);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  ExpectNoSanitizerReport(outcome);
  const std::string log = folder.LogText();
  EXPECT_EQ(log.find("CANNOT READ STORAGE"), std::string::npos) << log;
  EXPECT_EQ(log.find("not registered"), std::string::npos) << log;
  for (const std::string& name : files) {
    EXPECT_TRUE(stdfs::exists(folder.Storage() / name)) << name;
    EXPECT_FALSE(stdfs::exists(folder.Storage() / (name + ".err"))) << name;
  }
  // A record the program holds in memory alone is never taken from a file: its file is set aside.
  for (const std::string& name : memoryOnly) {
    EXPECT_FALSE(stdfs::exists(folder.Storage() / name)) << name;
    EXPECT_TRUE(stdfs::exists(folder.Storage() / (name + ".err"))) << name;
    EXPECT_NE(log.find(name + "' refused: type '"), std::string::npos) << name;
  }
}

TEST(Program, UnregisteredTypeEndsTheConsoleRunNamingTheType) {
  ProgramFolder folder;
  stdfs::create_directories(folder.Storage());
  const std::string record = R"({"key":"x","type":"RetiredRecord","value":{}})";
  std::ofstream(folder.Storage() / "RetiredRecord-x.json", std::ios::binary) << record;

  ShellProcess program(folder.Shell(), {"-runapp"}, {});
  const Outcome outcome = program.Finish(10s);
  EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
  ExpectNoSanitizerReport(outcome);
  const std::string log = folder.LogText();
  EXPECT_NE(log.find("CANNOT READ STORAGE - JSON FILE(S) CORRUPTED"), std::string::npos) << log;
  const std::string named = "Storage file '" + (folder.Storage() / "RetiredRecord-x.json").string() +
                            "' refused: type 'RetiredRecord' is not registered in this program";
  EXPECT_NE(log.find(named), std::string::npos) << log;
}

TEST(Program, CorruptedConfigurationEndsTheConsoleRunWithAnError) {
  ProgramFolder folder;
  const std::string broken = R"({"key":"IngestConfig","type":"IngestConfig","value":{"Id":"I)";
  stdfs::create_directories(folder.Storage());
  std::ofstream(folder.RecordFile("IngestConfig"), std::ios::binary) << broken;

  ShellProcess program(folder.Shell(), {"-runapp"}, {});
  const Outcome outcome = program.Finish(10s);  // kills the program when it waits for Ctrl-C
  EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
  ExpectNoSanitizerReport(outcome);
  EXPECT_NE(folder.LogText().find("CANNOT READ STORAGE - JSON FILE(S) CORRUPTED"), std::string::npos);
  EXPECT_EQ(ReadFile(folder.RecordFile("IngestConfig").string()), broken);
}

TEST(Program, StartedOutsideTheServiceManagerFailsWithTheHint) {
  ProgramFolder folder;
  const Outcome outcome = shell_test::RunShell(folder.Shell(), {});
  EXPECT_EQ(outcome.exitCode, 1);
  ExpectNoSanitizerReport(outcome);
  EXPECT_NE(outcome.output.find("\nService failed to run: err 0x00000427 (The service process could not connect to "
                                "the service controller.)\n(perhaps you run this .exe from command window prompt, "
                                "try to run with -runapp)"),
            std::string::npos)
      << outcome.output;
  EXPECT_FALSE(stdfs::exists(folder.Storage()));
}

TEST(Program, ListingsPrintTheirHeadingsAndStartNothing) {
  struct Listing {
    std::vector<std::string> args;
    std::vector<std::string> headings;  // in this order, each followed by the names listed under it
  };
  const Listing listings[] = {
      {{"-L"}, {"--- Input devices: ---\n", "--- Output devices: ---\n"}},
      {{"-runapp", "/l"}, {"--- Input devices: ---\n", "--- Output devices: ---\n"}},
      {{"-AL"}, {"--- ASIO drivers: ---\n"}},
  };
  for (const Listing& listing : listings) {
    ProgramFolder folder;
    const Outcome outcome = shell_test::RunShell(folder.Shell(), listing.args);
    EXPECT_EQ(outcome.exitCode, 0) << listing.args.back();
    ExpectNoSanitizerReport(outcome);
    EXPECT_EQ(outcome.output.rfind(listing.headings.front(), 0), 0u) << outcome.output;
    size_t at = 0;
    for (const std::string& heading : listing.headings) {
      at = outcome.output.find(heading, at);
      ASSERT_NE(at, std::string::npos) << heading << " in " << outcome.output;
    }
    EXPECT_FALSE(stdfs::exists(folder.Storage())) << listing.args.back();
  }
}

// The listings read the wave settings and the driver configuration of the application folder.
TEST(Program, ListingsShowTheDevicesOfTheApplicationFolder) {
  ProgramFolder folder;
  std::ofstream(folder.Path() / "wave_devices.json", std::ios::binary)
      << R"({"Devices": [{"Name": "Line In", "Direction": "Input"}, {"Name": "Speakers", "Direction": "Output"},
                          {"Name": "Mic", "Direction": "Input"}]})";
  std::ofstream(folder.Path() / "asio_drivers.json", std::ios::binary)
      << R"({"Drivers": [{"Key": "studio", "Description": "Studio Card"}, {"Key": "bench"}]})";
  const Outcome devices = shell_test::RunShell(folder.Shell(), {"-L"});
  EXPECT_EQ(devices.exitCode, 0);
  EXPECT_EQ(devices.output,
            "--- Input devices: ---\nDefault\nLine In\nMic\n--- Output devices: ---\nDefault\nSpeakers\n");
  const Outcome drivers = shell_test::RunShell(folder.Shell(), {"-AL"});
  EXPECT_EQ(drivers.exitCode, 0);
  EXPECT_EQ(drivers.output, "--- ASIO drivers: ---\nStudio Card\nbench\n");
  ExpectNoSanitizerReport(devices);
  ExpectNoSanitizerReport(drivers);
}

#ifdef TREVANNA_HAVE_ALSA
// The lines of a listing tool that name a PCM (those that do not start with blanks), as a wave
// capability record holds them.
std::string ToolNames(const char* command) {
  std::string names;
  FILE* pipe = popen(command, "r");
  if (pipe == nullptr) return names;
  char line[1024];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty() || text[0] == ' ' || text[0] == '\t') continue;
    names += WideToUtf8(Utf8ToWide(text).substr(0, 31)) + "\n";
  }
  pclose(pipe);
  return names;
}

TEST(Program, ListingWithTheAlsaBackendShowsTheAlsaDevices) {
  ProgramFolder folder;
  std::ofstream(folder.Path() / "wave_devices.json", std::ios::binary) << R"({"Backend": "ALSA"})";
  const Outcome outcome = shell_test::RunShell(folder.Shell(), {"-L"});
  EXPECT_EQ(outcome.exitCode, 0);
  ExpectNoSanitizerReport(outcome);
  EXPECT_EQ(outcome.output, "--- Input devices: ---\nDefault\n" + ToolNames("arecord -L 2>/dev/null") +
                                "--- Output devices: ---\nDefault\n" + ToolNames("aplay -L 2>/dev/null"));
}
#endif

}  // namespace
