// The program's entry: the listing arguments (after any first character, in either case) list
// the audio system's devices and end the program; every other command line goes to the shell
// whole, with the ingest's runner factory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/utf8.h"
#include "ingest/app/ingest_application.h"
#include "ingest/app/ingest_entry.h"

namespace {

struct EntryCase {
  std::vector<const wchar_t*> args;  // after the program name
  const char* output;                // the listing; null when the shell gets the command line
};

TEST(IngestEntry, ListingsEndTheProgramAndEverythingElseGoesToTheShell) {
  const char* kDevices = "--- Input devices: ---\nDefault\n--- Output devices: ---\nDefault\n";
  const char* kDrivers = "--- ASIO drivers: ---\n";
  const EntryCase cases[] = {
      {{L"x", L"-L"}, kDevices},
      {{L"/l"}, kDevices},
      {{L"xL"}, kDevices},
      {{L"-al"}, kDrivers},
      {{L"-AL", L"-L"}, kDrivers},  // the first listing argument wins
      {{L"-Lx"}, nullptr},
      {{L""}, nullptr},
      {{L"L"}, nullptr},  // its first character is dropped: nothing is left to match
      {{L"-runapp", L"-v"}, nullptr},
      {{}, nullptr},
  };
  for (const EntryCase& entry : cases) {
    std::vector<const wchar_t*> argv{L"/opt/trevanna/trevanna"};
    argv.insert(argv.end(), entry.args.begin(), entry.args.end());
    argv.push_back(nullptr);
    std::vector<std::wstring> handed;
    bool madeRunner = false;
    auto shell = [&](int argc, const wchar_t* const* shellArgv, const RunnerFactory& factory) {
      for (int i = 0; i < argc; ++i) handed.emplace_back(shellArgv[i]);
      madeRunner = std::dynamic_pointer_cast<IngestApplication>(factory(nullptr)) != nullptr;
      return 7;
    };
    testing::internal::CaptureStdout();
    const int code = IngestEntry(static_cast<int>(argv.size() - 1), argv.data(), shell);
    const std::string output = testing::internal::GetCapturedStdout();
    const std::string what = entry.args.empty() ? "(none)" : WideToUtf8(entry.args[0]);
    if (entry.output != nullptr) {
      EXPECT_EQ(code, 0) << what;
      EXPECT_EQ(output, entry.output) << what;
      EXPECT_TRUE(handed.empty()) << what;
    } else {
      EXPECT_EQ(code, 7) << what;
      EXPECT_EQ(output, "") << what;
      EXPECT_EQ(handed, std::vector<std::wstring>(argv.begin(), argv.end() - 1)) << what;
      EXPECT_TRUE(madeRunner) << what;
    }
  }
}

}  // namespace
