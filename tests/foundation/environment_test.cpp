#include "foundation/environment/environment.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/environment/environment_common.h"
#include "foundation/environment/module_names.h"
#include "foundation/text/paths.h"
#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"
#include "foundation/usage_counters/usage_counter_manager.h"
#include "support/temp_folder.h"

namespace {

// The environment is a process singleton: each scenario runs in a fresh copy of this test
// program, reports the first broken expectation on stderr and exits with 1 for it.
#define CHECK_OR_FAIL(condition)                                  \
  do {                                                            \
    if (!(condition)) {                                           \
      std::fprintf(stderr, "check failed: %s\n", #condition);     \
      std::_Exit(1);                                              \
    }                                                             \
  } while (0)

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void EightThreadsMakeOneEnvironment() {
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<IEnvironment*> seen(kThreads, nullptr);
  std::vector<std::shared_ptr<IDebugLog>> logs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      EnvironmentUser user;
      start.arrive_and_wait();
      seen[i] = GetEnvironment(&user);
      logs[i] = seen[i]->GetDebugLog();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    CHECK_OR_FAIL(seen[i] != nullptr);
    CHECK_OR_FAIL(seen[i] == seen[0]);
    CHECK_OR_FAIL(logs[i] != nullptr && logs[i] == logs[0]);
  }
  // Its parts, and the process debug log registered for lower foundation code.
  EnvironmentUser user;
  IEnvironment* environment = GetEnvironment(&user);
  CHECK_OR_FAIL(environment->GetStackTraceLogger() != nullptr);
  CHECK_OR_FAIL(environment->GetUsageCounterManager() != nullptr);
  CHECK_OR_FAIL(GetEnvironmentDebugLog() == logs[0]);
  CHECK_OR_FAIL(environment->GetAppFolder() ==
                GetParentFolder(GetModuleFileNamePart(true, true)));
  std::_Exit(0);
}

TEST_F(EnvironmentTest, EightThreadsMakeOneEnvironment) {
  EXPECT_EXIT(EightThreadsMakeOneEnvironment(), ::testing::ExitedWithCode(0), "");
}

void ExitReleaseWaitsForTheLastUser() {
  auto user = std::make_unique<EnvironmentUser>();
  IEnvironment* environment = GetEnvironment(user.get());
  std::weak_ptr<IDebugLog> log = environment->GetDebugLog();
  std::weak_ptr<cmn::IUsageCounterManager> counters = environment->GetUsageCounterManager();

  ReleaseEnvironment();  // the program's exit release, while a user is still alive
  CHECK_OR_FAIL(FindEnvironment(user.get()) == environment);
  CHECK_OR_FAIL(!log.expired());
  CHECK_OR_FAIL(GetEnvironmentDebugLog() != nullptr);

  user.reset();  // the last user destroys it
  {
    EnvironmentUser probe;
    CHECK_OR_FAIL(FindEnvironment(&probe) == nullptr);
  }
  CHECK_OR_FAIL(log.expired());
  CHECK_OR_FAIL(counters.expired());
  CHECK_OR_FAIL(GetEnvironmentDebugLog() == nullptr);

  // A use after that makes a new environment.
  EnvironmentUser again;
  IEnvironment* second = GetEnvironment(&again);
  CHECK_OR_FAIL(second != nullptr);
  CHECK_OR_FAIL(second->GetDebugLog() != nullptr);
  std::_Exit(0);
}

TEST_F(EnvironmentTest, ExitReleaseWaitsForTheLastUser) {
  EXPECT_EXIT(ExitReleaseWaitsForTheLastUser(), ::testing::ExitedWithCode(0), "");
}

void ExitReleaseWithoutUsersDestroysAtOnce() {
  std::weak_ptr<IDebugLog> log;
  {
    EnvironmentUser user;
    log = GetEnvironment(&user)->GetDebugLog();
  }
  CHECK_OR_FAIL(!log.expired());  // the permanent reference keeps it
  ReleaseEnvironment();
  CHECK_OR_FAIL(log.expired());
  std::_Exit(0);
}

TEST_F(EnvironmentTest, ExitReleaseWithoutUsersDestroysAtOnce) {
  EXPECT_EXIT(ExitReleaseWithoutUsersDestroysAtOnce(), ::testing::ExitedWithCode(0), "");
}

void GivenFolderIsTheAppFolder() {
  {
    const test_support::TempFolder temp("environment_test");
    const std::wstring folder = temp.WPath();
    EnvironmentCommon environment(folder.c_str());
    CHECK_OR_FAIL(environment.GetAppFolder() == folder);
    // The debug log reads (and here first writes) its settings file in that folder.
    std::wstring settings = environment.GetDebugLog()->GetSettingsFilePath();
    CHECK_OR_FAIL(settings.rfind(folder + L"/", 0) == 0);
    CHECK_OR_FAIL(std::filesystem::exists(WideToUtf8(settings)));
  }
  std::_Exit(0);
}

TEST_F(EnvironmentTest, GivenFolderIsTheAppFolder) {
  EXPECT_EXIT(GivenFolderIsTheAppFolder(), ::testing::ExitedWithCode(0), "");
}

// A process that exits holding the environment (no ReleaseEnvironment) must not leave the
// usage-counter statistics thread running while exit destroys the static objects it reads, the
// clock among them. An exit handler registered before the environment is made runs after the
// environment's own: by then the thread has ended.
const EnvironmentUser* g_exitingUser = nullptr;

void StatisticsThreadHasEnded() {
  auto counters = std::dynamic_pointer_cast<cmn::UsageCounterManager>(
      FindEnvironment(g_exitingUser)->GetUsageCounterManager());
  CHECK_OR_FAIL(counters != nullptr);
  CHECK_OR_FAIL(!counters->IsStatisticsRunning());
}

void UnreleasedEnvironmentEndsItsThreadAtExit() {
  std::atexit(StatisticsThreadHasEnded);
  // Locals live on through exit, as the main thread's frames do: the user is never released and
  // the statistics thread keeps waiting on this clock.
  foundation::ManualClock clock;
  foundation::ScopedClock scoped(clock);
  EnvironmentUser user;
  g_exitingUser = &user;
  IEnvironment* environment = GetEnvironment(&user);
  CHECK_OR_FAIL(clock.WaitForWaiters(1, std::chrono::seconds(10)));
  auto counters = std::dynamic_pointer_cast<cmn::UsageCounterManager>(environment->GetUsageCounterManager());
  CHECK_OR_FAIL(counters != nullptr && counters->IsStatisticsRunning());
  std::exit(0);
}

TEST_F(EnvironmentTest, UnreleasedEnvironmentEndsItsThreadAtExit) {
  EXPECT_EXIT(UnreleasedEnvironmentEndsItsThreadAtExit(), ::testing::ExitedWithCode(0), "");
}

#undef CHECK_OR_FAIL

}  // namespace
