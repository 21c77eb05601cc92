// The service manager layer's own rules: names, accounts, the unit text, status records,
// helper programs and console events from signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/service/console_control.h"
#include "platform/service/program_runner.h"
#include "platform/service/service_files.h"
#include "platform/service/service_records.h"
#include "platform/service/service_settings.h"
#include "platform/service/systemd_service_manager.h"
#include "platform/service/unit_file.h"
#include "platform/win32_error.h"
#include "support/ends_in_time.h"
#include "support/special_entries.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"

namespace svc = platform::service;

namespace {

// The platform layer's tests start its threads plainly; the program hands in its own starter.
std::thread PlainThread(std::string, std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace

// Position counts as well as the character: a dot or dash is fine inside "x.y-z_1:2" but refused
// at the start, as in ".x" and "-x". In systemd unit names "@" marks a template instance and "%"
// starts a specifier, so neither may come in through a name.
TEST(ServiceLayer, ServiceNames) {
  for (const char* name : {"BrenkQuorvelIngestService", "a", "x.y-z_1:2"}) EXPECT_TRUE(svc::IsValidServiceName(name)) << name;
  for (const char* name : {"", ".", "..", "../x", "a/b", "a b", "-x", ".x", "a@b", "a\\b", "a%b", "a\nb", "ä"}) {
    EXPECT_FALSE(svc::IsValidServiceName(name)) << name;
  }
  // Every character here is allowed, so length alone causes the refusal.
  EXPECT_FALSE(svc::IsValidServiceName(std::string(201, 'a')));
}

TEST(ServiceLayer, AccountsMapToSystemUsers) {
  svc::ServiceSettings settings;
  settings.localServiceUser = "svc-ingest";
  struct Case {
    const char* account;
    bool valid;
    const char* user;
  };
  // The part before the backslash is dropped and the rest is checked as a user name:
  // "DOMAIN\bob_2" gives "bob_2", while "x\-rf" leaves "-rf", which a command line could take for
  // an option. The last entry leaves 33 allowed characters and is refused for its length. A valid
  // account with an empty user means that no user is named.
  const Case cases[] = {
      {"NT AUTHORITY\\LocalService", true, "svc-ingest"}, {"nt authority\\localservice", true, "svc-ingest"},
      {"NT AUTHORITY\\NetworkService", true, "svc-ingest"}, {"", true, ""},
      {"LocalSystem", true, ""},                          {".\\LocalSystem", true, ""},
      {".\\alice", true, "alice"},                        {"DOMAIN\\bob_2", true, "bob_2"},
      {"carol", true, "carol"},                           {"DOMAIN\\", false, ""},
      {"x\\-rf", false, ""},                              {"a b", false, ""},
      {"root;rm", false, ""},                             {"x\\abcdefghijabcdefghijabcdefghijabc", false, ""},
  };
  for (const Case& c : cases) {
    // The marker proves that a valid account with an empty user really writes the empty string.
    // What a refused account leaves in the variable is not checked.
    std::string user = "unchanged";
    EXPECT_EQ(svc::MapServiceAccount(settings, c.account, user), c.valid) << c.account;
    if (c.valid) {
      EXPECT_EQ(user, c.user) << c.account;
    }
  }
}

TEST(ServiceLayer, UnitTextQuotesThePathAndKeepsTextsOnOneLine) {
  svc::ServiceSettings settings;
  svc::ServiceConfig config;
  config.name = "Svc";
  config.displayName = "50% \"odd\"\nExecStartPre=/bin/evil \\";
  config.programPath = "/opt/my dir/$HOME/p%h\"q\\";
  config.account = "NT AUTHORITY\\LocalService";
  config.dependencies = {"net-a", "b"};
  std::string text;
  ASSERT_EQ(svc::BuildUnitFile(config, settings, text), 0u);
  // The line break became a space and the "%" was doubled, since systemd expands specifiers in
  // this text. The backslash at the end is gone with the space before it: left there, it would
  // join the next line of the unit to this one.
  EXPECT_NE(text.find("Description=50%% \"odd\" ExecStartPre=/bin/evil\n"), std::string::npos) << text;
  // The quotes keep the path with its space one word. "$" and "%" are doubled against variable and
  // specifier expansion, and the inner quote and the backslash are each escaped with a backslash.
  EXPECT_NE(text.find("ExecStart=\"/opt/my dir/$$HOME/p%%h\\\"q\\\\\"\n"), std::string::npos) << text;
  // Both lines are needed: Requires pulls the other units in but sets no order, and After sets the
  // order but pulls nothing in.
  EXPECT_NE(text.find("After=net-a.service b.service\nRequires=net-a.service b.service\n"), std::string::npos);
  // The injected words are still there as part of the description; only at the start of a line
  // would systemd read them as a setting.
  EXPECT_EQ(text.find("\nExecStartPre"), std::string::npos);
  EXPECT_TRUE(svc::IsOwnUnitFile(text));
  EXPECT_FALSE(svc::IsOwnUnitFile("[Service]\nExecStart=/bin/true\n"));

  config.programPath = "relative/prog";
  EXPECT_EQ(svc::BuildUnitFile(config, settings, text), platform::kErrorInvalidParameter);
  // A line break in the path is refused, not folded into a space as in the display name, because a
  // changed path would name another program.
  config.programPath = "/bin/x\ny";
  EXPECT_EQ(svc::BuildUnitFile(config, settings, text), platform::kErrorInvalidParameter);
  // The path is made good again before the dependency is spoiled, so the refusal can only come
  // from the dependency.
  config.programPath = "/bin/x";
  config.dependencies = {"../x"};
  EXPECT_EQ(svc::BuildUnitFile(config, settings, text), platform::kErrorInvalidParameter);
  config.dependencies.clear();
  config.account = "bad user";
  EXPECT_EQ(svc::BuildUnitFile(config, settings, text), platform::kErrorInvalidServiceAccount);
  // The account is still the bad one, so this code also shows that the name is checked before the
  // account.
  config.name = "../x";
  EXPECT_EQ(svc::BuildUnitFile(config, settings, text), platform::kErrorInvalidServiceName);
}

// The service may write only its own folders; home folders stay hidden unless it lives there.
TEST(ServiceLayer, UnitIsHardenedAroundItsOwnFolders) {
  svc::ServiceSettings settings;
  svc::ServiceConfig config;
  config.name = "Svc";
  config.programPath = "/opt/ingest/trevanna";
  config.writableFolders = {"/opt/ingest", "/var/log/in%gest"};
  std::string text;
  ASSERT_EQ(svc::BuildUnitFile(config, settings, text), 0u);
  // The "-" before each folder tells systemd to pass over one that does not exist; without it a
  // missing folder would keep the service from starting.
  EXPECT_NE(text.find("PrivateTmp=yes\nNoNewPrivileges=yes\nProtectSystem=full\n"
                      "ReadWritePaths=\"-/opt/ingest\" \"-/var/log/in%%gest\"\nProtectHome=yes\n"),
            std::string::npos)
      << text;

  struct Case {
    const char* program;
    const char* logFolder;
    bool protectHome;
  };
  // ProtectHome=yes hides /home, /root and /run/user, so a program or log folder below one of them
  // must switch it off. Whole path components have to match: "/homework" and "/roots" only begin
  // like home folders and keep the protection.
  const Case cases[] = {{"/root/ingest/trevanna", "/tmp/trevanna.logs", false},
                        {"/opt/ingest/trevanna", "/home/op/logs", false},
                        {"/opt/ingest/trevanna", "/run/user/1000/logs", false},
                        {"/opt/ingest/trevanna", "/homework/logs", true},
                        {"/roots/trevanna", "/tmp/logs", true}};
  for (const Case& c : cases) {
    config.programPath = c.program;
    // The program's own folder is its path up to the last slash, so "/root/ingest/trevanna" gives
    // "/root/ingest".
    config.writableFolders = {std::string(c.program).substr(0, std::string(c.program).rfind('/')), c.logFolder};
    ASSERT_EQ(svc::BuildUnitFile(config, settings, text), 0u);
    EXPECT_EQ(text.find("ProtectHome=yes\n") != std::string::npos, c.protectHome) << c.program << " " << c.logFolder;
  }
  config.writableFolders = {"relative/folder"};
  EXPECT_EQ(svc::BuildUnitFile(config, settings, text), platform::kErrorInvalidParameter);
}

TEST(ServiceLayer, StatusRecordsAndProcessStartTimes) {
  svc::StatusRecord record;
  record.status.currentState = svc::kStateStopPending;
  record.status.checkPoint = 7;
  record.status.win32ExitCode = 1066;
  record.pid = 1234;
  record.startTime = 99;
  svc::StatusRecord read;
  ASSERT_TRUE(svc::ParseStatusRecord(svc::FormatStatusRecord(record), read));
  EXPECT_EQ(read.status.currentState, svc::kStateStopPending);
  EXPECT_EQ(read.status.checkPoint, 7u);
  EXPECT_EQ(read.status.win32ExitCode, 1066u);
  EXPECT_EQ(read.pid, 1234);
  EXPECT_EQ(read.startTime, 99u);
  // A record with a pid but no state is refused, not filled up with defaults.
  EXPECT_FALSE(svc::ParseStatusRecord("Pid=3\n", read));
  EXPECT_FALSE(svc::ParseStatusRecord("", read));

  // Process ids are reused, so a pid names one certain process only together with its start time.
  // Zero is the answer when there is no process to ask about.
  EXPECT_NE(svc::ProcessStartTime(getpid()), 0u);
  EXPECT_EQ(svc::ProcessStartTime(0), 0u);
  EXPECT_EQ(svc::ServiceStateFromActiveState("active"), svc::kStateRunning);
  EXPECT_EQ(svc::ServiceStateFromActiveState("deactivating"), svc::kStateStopPending);
  EXPECT_EQ(svc::ServiceStateFromActiveState("failed"), svc::kStateStopped);
}

// A unit file or record that is no regular file is refused at once (a FIFO never holds the
// reader in its open); a regular file and a /proc file are read.
TEST(ServiceLayer, FilesThatAreNoRegularFilesAreRefusedAtOnce) {
  test_support::TempFolder folder("service_files");
  for (const test_support::SpecialEntry kind : test_support::kSpecialEntries) {
    SCOPED_TRACE(test_support::SpecialEntryName(kind));
    const std::string path = folder.Sub("unit" + std::to_string(static_cast<int>(kind)));
    test_support::MakeSpecialEntry(kind, path);
    // The old text proves that a refused read empties the output, so a caller cannot take earlier
    // content for the file's.
    std::string text = "stale";
    uint32_t code = 0;
    EXPECT_TRUE(test_support::EndsInTime([&] { code = svc::ReadTextFile(path, text); },
                                         [&] { return test_support::ReleaseFifo(path); }));
    EXPECT_EQ(code, platform::kErrorNotRegularFile);
    EXPECT_TRUE(text.empty());
  }
  test_support::WriteBytes(folder.Sub("plain"), "[Unit]\n");
  std::string text;
  EXPECT_EQ(svc::ReadTextFile(folder.Sub("plain"), text), platform::kErrorSuccess);
  EXPECT_EQ(text, "[Unit]\n");
  // Files in /proc report a size of zero although they have content, so the reader must read to
  // the end and not go by the reported size.
  EXPECT_EQ(svc::ReadTextFile("/proc/self/stat", text), platform::kErrorSuccess);
  EXPECT_FALSE(text.empty());
}

TEST(ServiceLayer, HelperProgramsRunWithoutAShell) {
  std::string output;
  // A shell would split at the semicolon, expand $HOME and run the backquoted word; here each
  // argument reaches echo unchanged.
  EXPECT_EQ(svc::RunProgram({"echo", "a;b", "$HOME", "`x`"}, &output), 0);
  EXPECT_EQ(output, "a;b $HOME `x`\n");
  EXPECT_EQ(svc::RunProgram({"false"}, nullptr), 1);
  // -1 means that the program never ran, unlike the exit status 1 of "false" above. The reason is
  // in the last error, which has to be read before another call can replace it.
  EXPECT_EQ(svc::RunProgram({"/no/such/program"}, nullptr), -1);
  EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
}

TEST(ServiceLayer, SignalsBecomeConsoleEventsOnTheControlThread) {
  std::atomic<int> events{0};
  std::atomic<uint32_t> last{99};
  std::atomic<bool> onOtherThread{false};
  const std::thread::id self = std::this_thread::get_id();
  // What the process inherited: a program started in the background ignores SIGINT.
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  svc::ConsoleControl control(&PlainThread);
  // This has to be an ASSERT: without the handlers in place, the signals raised below would end
  // the test process by their default action.
  ASSERT_TRUE(control.Install([&](uint32_t event) {
    last = event;
    onOtherThread = std::this_thread::get_id() != self;
    // The count goes up last, so once the waiting test thread sees it, the event and the thread
    // check are already stored.
    ++events;
    return true;
  }));
  // A second control cannot catch the same signals at the same time.
  svc::ConsoleControl second(&PlainThread);
  EXPECT_FALSE(second.Install([](uint32_t) { return true; }));

  const std::pair<int, uint32_t> cases[] = {{SIGINT, svc::kCtrlCEvent},
                                            {SIGQUIT, svc::kCtrlBreakEvent},
                                            {SIGHUP, svc::kCtrlCloseEvent},
                                            {SIGTERM, svc::kCtrlShutdownEvent}};
  int expected = 0;
  for (const auto& [signal, event] : cases) {
    raise(signal);
    ++expected;
    EXPECT_TRUE(test_support::WaitFor([&] { return events.load() >= expected; }, std::chrono::seconds(5)));
    // The wait ends at the expected count or above; the exact comparison then catches a signal
    // that was reported twice. Waiting before the next raise also ties the last event to this
    // signal.
    EXPECT_EQ(events.load(), expected);
    EXPECT_EQ(last.load(), event);
  }
  EXPECT_TRUE(onOtherThread.load());
  // Removal must come before the handling is read again below, and before the handler's captured
  // locals go out of scope.
  control.Remove();

  // The signals' earlier handling is back.
  struct sigaction action {};
  sigaction(SIGINT, nullptr, &action);
  EXPECT_EQ(action.sa_handler, before.sa_handler);
}
