// The shell's command line, a program run per case: options, values, errors, help, exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/shell_process.h"

namespace {

using shell_test::Outcome;
using shell_test::RunShell;
using shell_test::ShellFolder;

// Tests compare this text with the whole captured output, so one changed space or line end fails
// them. Its first two lines are the banner, which the application mode test and the service
// manager test repeat in their own expected texts: a new banner has to be changed in all three
// places.
const char kUsage[] =
    "Copyright (C) Trevanna test -- Shell test service\n"
    "    trevanna shell test\n"
    "Usage:\n"
    "   prog [ parameter ]\n"
    "Valid parameter values are:\n"
    " -help    /help    : to print out this screen;\n"
    " -install /install : to install the service; additional install args: name/login/pswd;\n"
    " -name    /name    : to install the service with name; name with spaces must be in quotation marks;\n"
    " -login   /login   : to start installed service with account name;\n"
    " -pswd    /pswd    : to start installed service with account password\n"
    " -remove  /remove  : to remove the service;\n"
    " -runapp  /runapp  : to run in application mode;\n"
    " -verbose /verbose : copy debug log to console.\n"
    "Without parameters shall run as service only (not from command prompt).\n";

// Help is accepted in capitals, with a slash and with a doubled dash, and it wins over an install
// request whether it stands before or after it. One folder serves all the cases, so the check
// after the loop covers each of them.
TEST(ServiceShellCommandLine, HelpPrintsTheUsageAndNothingElse) {
  ShellFolder folder;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-help"}, {"/HELP"}, {"--help"}, {"-help", "-install"}, {"-install", "/help", "-name", "x"}}) {
    const Outcome outcome = RunShell(folder, args, folder.RecordsManager());
    EXPECT_EQ(outcome.exitCode, 0) << args[0];
    EXPECT_EQ(outcome.output, kUsage) << args[0];
  }
  // Nothing was installed by the help request.
  EXPECT_TRUE(std::filesystem::is_empty(folder.Records()));
}

// A log settings file that cannot be used is named on the console before anything else, and in
// the log that started with the default settings.
TEST(ServiceShellCommandLine, AnUnusableLogSettingsFileIsNamedOnTheConsoleAtStart) {
  ShellFolder folder;
  const std::string settings = folder.Path() + "/prog.log_settings.json";
  // The path must be free first, as create_directory throws when a regular file stands there;
  // remove does nothing harmful if there is none. A directory then exists under the settings name
  // but is not a regular file, which leads to the message expected below.
  std::filesystem::remove(settings);
  std::filesystem::create_directory(settings);
  // The default log folder is the temporary folder: the test's own.
  const Outcome outcome = RunShell(folder, {"-help"}, {{"TMPDIR", folder.Path() + "/logs"}});
  const std::string line = "Log settings file '" + settings +
                           "' cannot be used: it is not a regular file; the default settings apply and the file is "
                           "left as it is";
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, line + "\n" + kUsage);
  EXPECT_NE(folder.LogText().find(line), std::string::npos) << folder.LogText();
  // Backs the last words of the message: the shell neither deleted the directory nor put a new
  // file in its place.
  EXPECT_TRUE(std::filesystem::is_directory(settings));
}

// Each case must be refused before any of it is acted on: "-install stray" starts with a valid
// option, yet the records stay empty. The output is compared whole, so neither banner nor usage
// may go with the error.
TEST(ServiceShellCommandLine, InvalidArgumentsEndWithExitCodeOne) {
  ShellFolder folder;
  const std::vector<std::vector<std::string>> cases = {
      {"-name"},                      // value option as the last argument
      {"-install", "-name"},          //
      {"-name", "-runapp"},           // value option before another option
      {"/login", "/install"},         //
      {"-pswd", "-help"},             // the error wins over help
      {"--remove"},                   // no doubled dash for remove
      {"-install", "stray"},          // a further argument outside application mode
      {"stray"},                      //
      {"-remove", "-unknown"},        //
  };
  for (const auto& args : cases) {
    const Outcome outcome = RunShell(folder, args, folder.RecordsManager());
    EXPECT_EQ(outcome.exitCode, 1) << args[0];
    EXPECT_EQ(outcome.output, "Argument(s) invalid\n") << args[0];
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.Records()));
  EXPECT_NE(folder.LogText().find("Argument(s) invalid"), std::string::npos);
}

// The mode is decided from the whole line, not in order: "stray" stands before "/RunApp" and still
// reaches the runner. "/RunApp" itself is taken out, the others keep their order, and the empty
// argument survives as the nothing between the two bars. "--remove", an error outside this mode,
// is here an argument like the others.
TEST(ServiceShellCommandLine, FurtherArgumentsReachTheRunnerInApplicationMode) {
  ShellFolder folder;
  const Outcome outcome = RunShell(folder, {"stray", "/RunApp", "--remove", "", "-x"}, {{"SHELL_TEST_RUN", "end:0:ok"}});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_NE(outcome.output.find("RUN asService=0 args=stray|--remove||-x\n"), std::string::npos) << outcome.output;
}

TEST(ServiceShellCommandLine, ApplicationModeBannerAndVerboseEcho) {
  ShellFolder folder;
  Outcome quiet = RunShell(folder, {"-runapp"}, {{"SHELL_TEST_RUN", "end:0:ok"}});
  EXPECT_EQ(quiet.exitCode, 0);
  // Whole comparison: without the verbose option no log line may show up on the console.
  EXPECT_EQ(quiet.output,
            "Copyright (C) Trevanna test -- Shell test service\n"
            "    trevanna shell test\n"
            "Running service as application (press Ctrl/C or Ctrl/Break to exit)\n\n"
            "RUN asService=0 args=\n");

  // The verbose option alone runs the console and copies every log line to it.
  Outcome verbose = RunShell(folder, {"/verbose"}, {{"SHELL_TEST_RUN", "end:0:ok"}});
  EXPECT_EQ(verbose.exitCode, 0);
  EXPECT_NE(verbose.output.find("RUN asService=0"), std::string::npos);
  EXPECT_NE(verbose.output.find("@ Running service as application by commandline\n"), std::string::npos)
      << verbose.output;
  // The runner's line now comes a second way, as a log line: "@ TestRunner: " stands ahead of the
  // text that the quiet run printed bare.
  EXPECT_NE(verbose.output.find("@ TestRunner: RUN asService=0 args=\n"), std::string::npos);
  // Lines copied from the log must end in a plain newline, with no carriage return.
  EXPECT_EQ(verbose.output.find("\r"), std::string::npos);
}

// The setting differs from the successful runs only in its last part, "fail" for "ok", and the
// exit code must turn from 0 to 1 with it.
TEST(ServiceShellCommandLine, FailedConsoleRunIsNotReportedAsSuccess) {
  ShellFolder folder;
  EXPECT_EQ(RunShell(folder, {"-runapp"}, {{"SHELL_TEST_RUN", "end:0:fail"}}).exitCode, 1);
}

TEST(ServiceShellCommandLine, MissingRunnerEndsWithExitCodeOne) {
  ShellFolder folder;
  const Outcome outcome = RunShell(folder, {"-runapp"}, {{"SHELL_TEST_NO_RUNNER", "1"}});
  EXPECT_EQ(outcome.exitCode, 1);
  // The message stands alone, so the runner has to be asked for before the banner is printed.
  EXPECT_EQ(outcome.output, "Cannot create service runner object\n");
}

// With no arguments the shell tries to run as a service, and started from a test it has no service
// controller to connect to. 0x427 is 1063, the Windows error code for that. The hint ends without
// a newline, and the whole comparison depends on it.
TEST(ServiceShellCommandLine, NoArgumentsOutsideTheServiceManagerFailsWithTheHint) {
  ShellFolder folder;
  const Outcome outcome = RunShell(folder, {});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.output,
            "Copyright (C) Trevanna test -- Shell test service\n"
            "    trevanna shell test\n"
            "\nService failed to run: err 0x00000427 (The service process could not connect to the service "
            "controller.)\n"
            "(perhaps you run this .exe from command window prompt, try to run with -runapp)");
  EXPECT_NE(folder.LogText().find("Service failed to run: err 0x00000427"), std::string::npos);
}

}  // namespace
