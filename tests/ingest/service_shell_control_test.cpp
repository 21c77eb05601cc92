// Console control by signals in application mode, and the service host under a service
// manager: the records manager's marker, and systemd's notification socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/service/service_records.h"
#include "support/shell_process.h"

namespace {

using shell_test::Outcome;
using shell_test::ReadFile;
using shell_test::ShellFolder;
using shell_test::ShellProcess;

// Positions of the texts in order; fails the test when one is missing or out of order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  // The search position moves past each match, so a part listed twice must stand in the text
  // twice. A failed ASSERT_NE leaves only this helper; the calling test runs on.
  size_t position = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, position);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\n" << text;
    position = found + part.size();
  }
}

// Reads the file afresh on each call, so a call made after Finish gives the last state the service
// recorded.
platform::service::StatusRecord StatusOf(const ShellFolder& folder) {
  platform::service::StatusRecord record;
  platform::service::ParseStatusRecord(
      ReadFile(platform::service::StatusRecordPath(folder.Records(), "TrevannaShellTest")), record);
  return record;
}

TEST(ServiceShellControl, ConsoleSignalsStopTheRunnerWithTheirCodes) {
  struct Case {
    int signal;
    const char* stop;
  };
  // The expected codes are not the signal numbers: on Linux SIGQUIT is 3 but arrives as 15, and
  // SIGTERM is 15 but arrives as 129. The newline closes the number, so "STOP 2" cannot match a
  // longer code.
  const Case cases[] = {{SIGINT, "STOP 2\n"}, {SIGQUIT, "STOP 15\n"}, {SIGHUP, "STOP 3\n"}, {SIGTERM, "STOP 129\n"}};
  ShellFolder folder;
  for (const Case& c : cases) {
    ShellProcess process(folder, {"-runapp"}, {});
    // Without this wait the signal could reach the process before it handles signals, and the
    // default action would kill it.
    ASSERT_TRUE(process.WaitForOutput("RUN asService=0")) << process.Output();
    process.Signal(c.signal);
    const Outcome outcome = process.Finish();
    EXPECT_EQ(outcome.exitCode, 0) << strsignal(c.signal) << "\n" << outcome.output;
    // The runner prints "RUN ends" only when Run returns after a Stop, so this also shows that Run
    // was left in the regular way.
    ExpectInOrder(outcome.output, {"RUN asService=0", c.stop, "RUN ends"});
  }
}

TEST(ServiceShellControl, ServiceStopsOnSigtermWithItsEntriesInOrder) {
  ShellFolder folder;
  ShellProcess service(folder, {}, folder.StartedByRecordsManager());
  ASSERT_TRUE(shell_test::WaitForServiceState(folder, "TrevannaShellTest", platform::service::kStateRunning))
      << service.Output();
  // Compared as a whole value, so a further accepted control would fail the test too.
  EXPECT_EQ(StatusOf(folder).status.controlsAccepted, platform::service::kAcceptStop);
  EXPECT_EQ(StatusOf(folder).pid, service.Pid());
  // The newline straight after "args=" checks that Run gets an empty list. The wait also puts the
  // signal after the start of Run, which the log order below relies on.
  ASSERT_TRUE(service.WaitForOutput("RUN asService=1 args=\n"));
  service.Signal(SIGTERM);
  const Outcome outcome = service.Finish();
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;

  const platform::service::StatusRecord last = StatusOf(folder);
  EXPECT_EQ(last.status.currentState, platform::service::kStateStopped);
  EXPECT_EQ(last.status.win32ExitCode, 0u);
  // The runner writes its own lines to the same log, so one text shows its order against the
  // shell's entries. As a service, SIGTERM arrives as reason -1, not as the 129 of application
  // mode.
  ExpectInOrder(folder.LogText(), {"Starting...",
                                   "Info: SCM: Service START; enqueue job to start WORK thread \r\n",
                                   "Info: Service WORK thread started\r\n",
                                   "TestRunner: RUN asService=1",
                                   "Info: SCM: Service STOP; raise request to stop WORK thread\r\n",
                                   "TestRunner: STOP -1",
                                   "TestRunner: RUN ends",
                                   "Info: Service WORK thread ended\r\n"});
  EXPECT_EQ(folder.LogText().find("Error:"), std::string::npos);
}

TEST(ServiceShellControl, ServiceWhoseRunEndsByItselfReportsStoppedWithAnError) {
  ShellFolder folder;
  auto env = folder.StartedByRecordsManager();
  // The runner waits 200 ms for a Stop that does not come, then returns false because the mode has
  // no ":ok". This path prints no "RUN ends", so the list below leaves it out.
  env["SHELL_TEST_RUN"] = "end:200:fail";
  ShellProcess service(folder, {}, env);
  const Outcome outcome = service.Finish();
  EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
  const platform::service::StatusRecord last = StatusOf(folder);
  EXPECT_EQ(last.status.currentState, platform::service::kStateStopped);
  // Win32 code 1066 says that the service supplies its own error code, which is the 1 in the next
  // field.
  EXPECT_EQ(last.status.win32ExitCode, 1066u);
  EXPECT_EQ(last.status.serviceSpecificExitCode, 1u);
  ExpectInOrder(folder.LogText(), {"Info: Service WORK thread started",
                                   "Info: Service WORK thread ended\r\n",
                                   "Error: Service WORK thread ended without a stop request; the service stops"});
}

// systemd's side of the notification protocol: a datagram socket in the test's folder.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : _path(path) {
    // A datagram socket keeps message borders, so one recv gives one whole notification.
    // SOCK_CLOEXEC keeps the descriptor out of programs the test starts.
    _fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and one byte is left over, so the path stays null-terminated. The path
    // has to fit in sun_path.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    bind(_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // Limits each Receive to 20 seconds, so a notification that never comes fails the test instead
    // of hanging it.
    timeval timeout{20, 0};
    setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }
  ~NotifySocket() { close(_fd); }
  std::string Receive() {
    char buffer[512];
    const ssize_t got = recv(_fd, buffer, sizeof(buffer), 0);
    // A timeout or an error gives an empty string, which matches none of the expected
    // notifications.
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
  }

 private:
  std::string _path;
  int _fd = -1;
};

TEST(ServiceShellControl, SystemdServiceNotifiesReadyAndStopping) {
  ShellFolder folder;
  // Must come before the service starts: binding creates the socket file that NOTIFY_SOCKET names.
  NotifySocket notify(folder.Path() + "/notify");
  ShellProcess service(folder, {}, {{"TREVANNA_SERVICE_MANAGER", "systemd"}, {"NOTIFY_SOCKET", folder.Path() + "/notify"}});
  EXPECT_EQ(notify.Receive(), "STATUS=Starting");
  EXPECT_EQ(notify.Receive(), "READY=1\nSTATUS=Running");
  ASSERT_TRUE(service.WaitForOutput("RUN asService=1"));
  service.Signal(SIGTERM);
  EXPECT_EQ(notify.Receive(), "STOPPING=1\nSTATUS=Stopping");
  EXPECT_EQ(notify.Receive(), "STATUS=Stopped");
  EXPECT_EQ(service.Finish().exitCode, 0);
}

TEST(ServiceShellControl, UnknownMarkerIsNotAServiceManager) {
  ShellFolder folder;
  // The variable is set but holds a value the shell does not know. The start has to fail with an
  // error code instead of falling back to a run as an application.
  const Outcome outcome = shell_test::RunShell(folder, {}, {{"TREVANNA_SERVICE_MANAGER", "upstart"}});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_NE(outcome.output.find("Service failed to run: err 0x00000427"), std::string::npos);
}

}  // namespace
