// Installing and removing the service: with the folder-of-records manager (messages, codes,
// stopping a running service, the parameters file) and with systemd units in a temporary
// unit folder (the unit's content, systemd-analyze verify, no password anywhere).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/service/service_records.h"
#include "support/shell_process.h"

namespace {

namespace fsys = std::filesystem;
using shell_test::Outcome;
using shell_test::ReadFile;
using shell_test::RunShell;
using shell_test::ShellFolder;
using shell_test::ShellProcess;

// The four runs share one folder, and each depends on what the run before left: install writes the
// record and the parameters file, the second install meets them, the first removal deletes both,
// and the second finds nothing.
TEST(ServiceShellInstall, InstallTwiceAndRemoveTwice) {
  ShellFolder folder;
  const auto manager = folder.RecordsManager();
  Outcome first = RunShell(folder, {"-install"}, manager);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.output, "Commandline request to install service\nTrevannaShellTest is installed.\n");
  EXPECT_EQ(ReadFile(folder.ParamsFile()), "{\"ServiceName\":\"TrevannaShellTest\"}");
  const std::string record = ReadFile(folder.Records() + "/TrevannaShellTest.record");
  // The display name is the runner's DisplayText, then ". " and the service name. The newline in
  // the searched text ends the value, so trailing text would fail the check.
  EXPECT_NE(record.find("DisplayName=Shell test service. TrevannaShellTest\n"), std::string::npos) << record;
  EXPECT_NE(record.find("ProgramPath=" + folder.Program() + "\n"), std::string::npos) << record;
  // The runner asks for the account "NT AUTHORITY\LocalService", which is recorded as the user
  // nobody.
  EXPECT_NE(record.find("User=nobody\n"), std::string::npos) << record;

  // The slash form in capitals has to work like "-install".
  Outcome second = RunShell(folder, {"/INSTALL"}, manager);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.output,
            "Commandline request to install service\n"
            "Can't install service: CreateService failed w/err 0x00000431 (The specified service already exists.)\n");

  Outcome removed = RunShell(folder, {"-remove"}, manager);
  EXPECT_EQ(removed.exitCode, 0);
  EXPECT_EQ(removed.output, "Commandline request to uninstall service\nTrevannaShellTest is removed.\n");
  EXPECT_FALSE(fsys::exists(folder.ParamsFile()));
  // An empty folder also rules out leftovers other than the record itself.
  EXPECT_TRUE(fsys::is_empty(folder.Records()));

  Outcome missing = RunShell(folder, {"-remove"}, manager);
  // Removing a service that does not exist prints an error but still exits with 0, unlike the
  // failed install above, which exits with 1.
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_EQ(missing.output,
            "Commandline request to uninstall service\n"
            "Can't open service: OpenService failed w/err 0x00000424 (The specified service does not exist as an "
            "installed service.)\n");
  const std::string log = folder.LogText();
  EXPECT_NE(log.find("CreateService failed w/err 0x00000431"), std::string::npos);
  EXPECT_NE(log.find("OpenService failed w/err 0x00000424"), std::string::npos);
}

TEST(ServiceShellInstall, RemovingARunningServiceStopsItFirst) {
  ShellFolder folder;
  ASSERT_EQ(RunShell(folder, {"-install"}, folder.RecordsManager()).exitCode, 0);
  auto env = folder.StartedByRecordsManager();
  // The runner sleeps 1500 ms between its Stop and the end of Run, so the removal has to wait for
  // the service and shows its progress in dots.
  env["SHELL_TEST_STOP_DELAY_MS"] = "1500";
  ShellProcess service(folder, {}, env);
  // The removal prints its stopping lines only for a running service, so it must not begin before
  // this state is recorded.
  ASSERT_TRUE(shell_test::WaitForServiceState(folder, "TrevannaShellTest", platform::service::kStateRunning));

  const Outcome removed = RunShell(folder, {"-remove"}, folder.RecordsManager());
  EXPECT_EQ(removed.exitCode, 0);
  const std::string head = "Commandline request to uninstall service\nStopping TrevannaShellTest.\n";
  const std::string tail = "\nTrevannaShellTest is stopped.\nTrevannaShellTest is removed.\n";
  // Guards the subtractions below: sizes are unsigned, so with a shorter output they would wrap to
  // huge values and substr would throw.
  ASSERT_GE(removed.output.size(), head.size() + tail.size()) << removed.output;
  EXPECT_EQ(removed.output.substr(0, head.size()), head);
  EXPECT_EQ(removed.output.substr(removed.output.size() - tail.size()), tail);
  // What is left between the fixed head and tail is the progress output. Its length depends on
  // timing, hence a range of one to three and not an exact count.
  const std::string dots = removed.output.substr(head.size(), removed.output.size() - head.size() - tail.size());
  EXPECT_GE(dots.size(), 1u) << removed.output;
  EXPECT_LE(dots.size(), 3u) << removed.output;
  EXPECT_EQ(dots.find_first_not_of('.'), std::string::npos) << removed.output;

  // This test sends no signal itself, so the clean exit of the service is the work of the removal.
  EXPECT_EQ(service.Finish().exitCode, 0);
  EXPECT_FALSE(fsys::exists(folder.ParamsFile()));
  EXPECT_NE(folder.LogText().find("TrevannaShellTest is stopped."), std::string::npos);
}

TEST(ServiceShellInstall, RemovingAStoppedServiceSaysNothingOfStopping) {
  ShellFolder folder;
  ASSERT_EQ(RunShell(folder, {"-install"}, folder.RecordsManager()).exitCode, 0);
  ShellProcess service(folder, {}, folder.StartedByRecordsManager());
  ASSERT_TRUE(shell_test::WaitForServiceState(folder, "TrevannaShellTest", platform::service::kStateRunning));
  service.Signal(SIGTERM);
  ASSERT_EQ(service.Finish().exitCode, 0);
  // The service ran and ended before the removal, so its last recorded state is stopped. The
  // comparison covers the whole output, so a "Stopping" line or a dot would fail it.
  EXPECT_EQ(RunShell(folder, {"-remove"}, folder.RecordsManager()).output,
            "Commandline request to uninstall service\nTrevannaShellTest is removed.\n");
}

TEST(ServiceShellInstall, ParametersFileNameIsHonouredUntilRemoval) {
  ShellFolder folder;
  const auto manager = folder.RecordsManager();
  // Dots, hyphens and digits inside a name are allowed. Only this run gets "-name"; the start and
  // the removal below have to find the name in the parameters file.
  Outcome installed = RunShell(folder, {"-install", "-name", "Other.Ingest-2"}, manager);
  EXPECT_EQ(installed.output, "Commandline request to install service\nOther.Ingest-2 is installed.\n");
  EXPECT_EQ(ReadFile(folder.ParamsFile()), "{\"ServiceName\":\"Other.Ingest-2\"}");
  EXPECT_NE(ReadFile(folder.Records() + "/Other.Ingest-2.record").find("DisplayName=Shell test service. Other.Ingest-2\n"),
            std::string::npos);

  // The next start runs the service under the name of the file.
  ShellProcess service(folder, {}, folder.StartedByRecordsManager());
  // The runner still offers TrevannaShellTest as its name, so a state under this name shows that
  // the file takes precedence.
  ASSERT_TRUE(shell_test::WaitForServiceState(folder, "Other.Ingest-2", platform::service::kStateRunning));
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Finish().exitCode, 0);

  EXPECT_EQ(RunShell(folder, {"-remove"}, manager).output,
            "Commandline request to uninstall service\nOther.Ingest-2 is removed.\n");
  EXPECT_FALSE(fsys::exists(folder.ParamsFile()));
}

TEST(ServiceShellInstall, BrokenParametersFileIsIgnored) {
  ShellFolder folder;
  // In turn: JSON that breaks off, an array in place of an object, a name that is a number, and an
  // empty file. Each has to leave the runner's own name in force.
  for (const char* content : {"{\"ServiceName\":", "[\"x\"]", "{\"ServiceName\":7}", ""}) {
    // Opening truncates the file, and the temporary stream closes it at the end of the statement,
    // so the content is complete before the shell starts.
    std::ofstream(folder.ParamsFile(), std::ios::binary) << content;
    Outcome installed = RunShell(folder, {"-install"}, folder.RecordsManager());
    EXPECT_EQ(installed.output, "Commandline request to install service\nTrevannaShellTest is installed.\n")
        << content;
    // Each round must remove its service, or the next install would fail because the service
    // already exists.
    EXPECT_EQ(RunShell(folder, {"-remove"}, folder.RecordsManager()).exitCode, 0);
  }
}

TEST(ServiceShellInstall, NamesThatAreNoServiceNamesAreRefused) {
  ShellFolder folder;
  // Slashes would lead out of the manager's folder or into a subfolder, a leading dot hides a
  // file, and systemd gives "@" and "%" a meaning of their own in units. The doubled backslash is
  // a single one in the name.
  for (const char* name : {"../escape", "with blank", "a/b", ".hidden", "back\\slash", "tmpl@x", "x%i"}) {
    Outcome outcome = RunShell(folder, {"-install", "-name", name}, folder.RecordsManager());
    EXPECT_EQ(outcome.exitCode, 1) << name;
    EXPECT_EQ(outcome.output,
              "Commandline request to install service\n"
              "Can't install service: CreateService failed w/err 0x000004bf (The format of the specified service "
              "name is invalid.)\n")
        << name;
    // Removal refuses the name for its format, with the same code as install, and does not report
    // a missing service.
    Outcome removal = RunShell(folder, {"-remove", "-name", name}, folder.RecordsManager());
    EXPECT_NE(removal.output.find("OpenService failed w/err 0x000004bf"), std::string::npos) << name;
  }
  // Checked after all the names, so no refused install may have left a record or a parameters file
  // behind.
  EXPECT_TRUE(fsys::is_empty(folder.Records()));
  EXPECT_FALSE(fsys::exists(folder.ParamsFile()));
  EXPECT_FALSE(fsys::exists(folder.Path() + "/escape.record"));
}

TEST(ServiceShellInstall, UnusableManagerFolderAndAccount) {
  ShellFolder folder;
  // Names a folder that was never created, so the install fails on opening the manager, before it
  // gets to the service.
  Outcome noFolder = RunShell(folder, {"-install"}, {{"TREVANNA_SERVICE_RECORDS", folder.Path() + "/none"}});
  EXPECT_EQ(noFolder.exitCode, 1);
  EXPECT_EQ(noFolder.output,
            "Commandline request to install service\n"
            "Can't install service: OpenSCManager failed w/err 0x00000003 (The system cannot find the path "
            "specified.)\n");
  Outcome badAccount = RunShell(folder, {"-install", "-login", "DOMAIN\\no such user"}, folder.RecordsManager());
  EXPECT_EQ(badAccount.exitCode, 1);
  EXPECT_NE(badAccount.output.find("CreateService failed w/err 0x00000421 (The account name is invalid"),
            std::string::npos)
      << badAccount.output;
  // Neither failure may leave this file, since later runs take the service name from it.
  EXPECT_FALSE(fsys::exists(folder.ParamsFile()));
}

// Every file below the folder, for the search of a secret.
std::string AllFileContents(const std::string& folder) {
  std::string text;
  for (const auto& entry : fsys::recursive_directory_iterator(folder)) {
    // Leaves out every file named "prog", in whichever subfolder it lies, and entries that are not
    // regular files.
    if (entry.is_regular_file() && entry.path().filename() != "prog") text += ReadFile(entry.path().string());
  }
  return text;
}

// Whether a folder lies where ProtectHome= would hide it from the service.
bool UnderHome(const std::string& path) {
  for (const char* home : {"/home/", "/root/", "/run/user/"}) {
    // With start position 0, rfind tests only for a prefix. The closing slash of each entry keeps
    // "/homework" from counting as "/home/".
    if (path.rfind(home, 0) == 0) return true;
  }
  return false;
}

TEST(ServiceShellInstall, SystemdUnitInATemporaryUnitFolder) {
  ShellFolder folder;
  const std::string units = folder.Path() + "/units";
  fsys::create_directory(units);
  const std::map<std::string, std::string> systemd = {{"TREVANNA_SERVICE_UNIT_FOLDER", units},
                                                      {"TREVANNA_SYSTEMCTL", ""}};
  // The ".\" prefix means an account of the local machine; the unit has to name just svcuser. The
  // password is passed so that the search below has something to look for.
  Outcome installed = RunShell(folder, {"-install", "-login", ".\\svcuser", "-pswd", "S3cret-Pa55"}, systemd);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const std::string unitPath = units + "/TrevannaShellTest.service";
  const std::string unit = ReadFile(unitPath);
  // Compares the whole unit, so any added, missing or moved line fails. The Environment line sets
  // the marker that makes the started program notify systemd, as Type=notify expects. A "-" before
  // a path in ReadWritePaths tells systemd to ignore the path if it is missing. ProtectHome is
  // left out when the folder lies under a home, where the setting would hide the program.
  EXPECT_EQ(unit,
            "# Installed by " + folder.Program() + " -install; removed with -remove.\n"
            "[Unit]\n"
            "Description=Shell test service. TrevannaShellTest\n"
            "\n[Service]\n"
            "Type=notify\n"
            "NotifyAccess=main\n"
            "ExecStart=\"" + folder.Program() + "\"\n"
            "User=svcuser\n"
            "Environment=TREVANNA_SERVICE_MANAGER=systemd\n"
            "PrivateTmp=yes\n"
            "NoNewPrivileges=yes\n"
            "ProtectSystem=full\n"
            "ReadWritePaths=\"-" + folder.Path() + "\" \"-" + folder.Path() + "/logs/prog.logs\"\n" +
            (UnderHome(folder.Path()) ? "" : "ProtectHome=yes\n") +
            "\n[Install]\n"
            "WantedBy=multi-user.target\n");
  // Covers the unit, the parameters file and whatever logs lie below the folder, not only the
  // unit.
  EXPECT_EQ(AllFileContents(folder.Path()).find("S3cret-Pa55"), std::string::npos);

  Outcome twice = RunShell(folder, {"-install"}, systemd);
  EXPECT_NE(twice.output.find("CreateService failed w/err 0x00000431"), std::string::npos);

  // On a machine without the tool only the verification is dropped; the checks after it still run.
  if (system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
    std::cout << "systemd-analyze is missing: the unit is not verified\n";
  } else {
    // The service account must exist for the check: verify the default account's unit.
    ASSERT_EQ(RunShell(folder, {"-remove"}, systemd).exitCode, 0);
    ASSERT_EQ(RunShell(folder, {"-install"}, systemd).exitCode, 0);
    // The single quotes keep the paths whole in the shell, and --man=no skips the check of manual
    // pages. The tool's output goes to a file so that a failure can show it.
    const std::string command = "systemd-analyze verify --man=no '" + unitPath + "' > '" + folder.Path() +
                                "/verify.txt' 2>&1";
    EXPECT_EQ(system(command.c_str()), 0) << ReadFile(folder.Path() + "/verify.txt");
  }

  // A unit is installed here whichever branch ran, so the removal gives the same output in both.
  Outcome removed = RunShell(folder, {"-remove"}, systemd);
  EXPECT_EQ(removed.output, "Commandline request to uninstall service\nTrevannaShellTest is removed.\n");
  EXPECT_FALSE(fsys::exists(unitPath));
  // A unit this program did not write is not its service.
  std::ofstream(units + "/ssh.service") << "[Service]\nExecStart=/usr/sbin/sshd\n";
  // The answer is the one for a service that does not exist, and the file has to stay in place.
  Outcome foreign = RunShell(folder, {"-remove", "-name", "ssh"}, systemd);
  EXPECT_NE(foreign.output.find("OpenService failed w/err 0x00000424"), std::string::npos);
  EXPECT_TRUE(fsys::exists(units + "/ssh.service"));
}

}  // namespace
