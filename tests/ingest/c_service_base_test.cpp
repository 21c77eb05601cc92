// The service object's control handlers: states before and after each operation, the entries of
// a failing operation, check points, and a failing start under a (records) service manager.
#include "ingest/shell/c_service_base.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "platform/service/service_settings.h"
#include "platform/win32_error.h"
#include "support/counting_debug_log.h"
#include "support/temp_folder.h"

namespace {

namespace svc = platform::service;

// A service whose operations succeed, throw an error code, or throw something else.
class ScriptedService final : public CServiceBase {
 public:
  // ThrowCode and ThrowOther are kept apart because the base logs them differently: a thrown code
  // ends up in the entry as "w/err 0x00001234", while another exception gives a fixed sentence
  // without a number.
  enum class Outcome { Succeed, ThrowCode, ThrowOther };

  // With all three flags true, the first test expects controlsAccepted to be 7, the three lowest
  // bits set.
  ScriptedService(std::shared_ptr<IDebugLog> log, const wchar_t* name)
      : CServiceBase(std::move(log), name, true, true, true) {}

  // Public, so that a row of the case table can hold a pointer to one of them. Each is read when
  // its operation runs, so a test can change it between two controls on the same object.
  Outcome start = Outcome::Succeed;
  Outcome stop = Outcome::Succeed;
  Outcome pause = Outcome::Succeed;
  Outcome resume = Outcome::Succeed;
  Outcome shutdown = Outcome::Succeed;

  using CServiceBase::ReportStatus;

 protected:
  void OnStart(const std::vector<std::wstring>&) override { Act(start); }
  void OnStop() override { Act(stop); }
  void OnPause() override { Act(pause); }
  void OnContinue() override { Act(resume); }
  void OnShutdown() override { Act(shutdown); }

 private:
  // The cast matters: 0x1234 alone is an int, and a C++ handler for uint32_t does not catch a
  // thrown int, so the case would turn into the "something else" one.
  static void Act(Outcome outcome) {
    if (outcome == Outcome::ThrowCode) throw static_cast<uint32_t>(0x1234);
    if (outcome == Outcome::ThrowOther) throw std::runtime_error("other");
  }
};

// Compares the whole text and wants level 0, so an entry with the right words at another level
// does not count. Other lines in the log are ignored.
bool LogHas(const CountingDebugLog& log, const std::wstring& text) {
  for (const auto& line : log.Lines()) {
    if (line.text == text && line.level == 0) return true;
  }
  return false;
}

TEST(CServiceBase, ControlHandlersSetTheStatesOfTheirTable) {
  // A marker inherited from the environment would make RunDispatcher act as if a service manager
  // had started the process, and the check for false below would fail.
  unsetenv(svc::kServiceManagerMarker);
  auto log = std::make_shared<CountingDebugLog>();
  ScriptedService service(log, L"Scripted");
  EXPECT_EQ(service.GetStatus().controlsAccepted, 7u);
  EXPECT_EQ(service.GetStatus().currentState, svc::kStateStartPending);
  // Not started by a service manager; the service is the process's one service all the same.
  EXPECT_FALSE(CServiceBase::RunDispatcher(service));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorServiceNotStartedByScm);

  using O = ScriptedService::Outcome;
  // `outcome` points into the service under test, so a row picks which operation to script, and
  // `value` is what the loop stores there before it sends the control.
  struct Case {
    const char* what;
    uint32_t stateBefore;
    uint32_t control;
    O* outcome;
    O value;
    uint32_t stateAfter;
    const wchar_t* entry;  // the error entry, or null
  };
  // A failing operation must bring back the state from before the control, not a fixed one: "stop
  // fails" begins and ends in Paused, "stop throws" in Running. The interrogate row arms OnStop to
  // throw, so an interrogate that wrongly ran it would leave an entry and fail the row.
  const Case cases[] = {
      {"pause", svc::kStateRunning, svc::kControlPause, &service.pause, O::Succeed, svc::kStatePaused, nullptr},
      {"pause fails", svc::kStateRunning, svc::kControlPause, &service.pause, O::ThrowCode, svc::kStateRunning,
       L"Error: Service Pause failed w/err 0x00001234"},
      {"pause throws", svc::kStateRunning, svc::kControlPause, &service.pause, O::ThrowOther, svc::kStateRunning,
       L"Error: Service failed to pause."},
      {"continue", svc::kStatePaused, svc::kControlContinue, &service.resume, O::Succeed, svc::kStateRunning, nullptr},
      {"continue fails", svc::kStatePaused, svc::kControlContinue, &service.resume, O::ThrowCode, svc::kStatePaused,
       L"Error: Service Continue failed w/err 0x00001234"},
      {"continue throws", svc::kStatePaused, svc::kControlContinue, &service.resume, O::ThrowOther,
       svc::kStatePaused, L"Error: Service failed to resume."},
      {"stop fails", svc::kStatePaused, svc::kControlStop, &service.stop, O::ThrowCode, svc::kStatePaused,
       L"Error: Service Stop failed w/err 0x00001234"},
      {"stop throws", svc::kStateRunning, svc::kControlStop, &service.stop, O::ThrowOther, svc::kStateRunning,
       L"Error: Service failed to stop."},
      {"stop", svc::kStateRunning, svc::kControlStop, &service.stop, O::Succeed, svc::kStateStopped, nullptr},
      {"shutdown fails", svc::kStateRunning, svc::kControlShutdown, &service.shutdown, O::ThrowCode,
       svc::kStateRunning, L"Error: Service Shutdown failed w/err 0x00001234"},
      {"shutdown throws", svc::kStateRunning, svc::kControlShutdown, &service.shutdown, O::ThrowOther,
       svc::kStateRunning, L"Error: Service failed to shut down."},
      {"shutdown", svc::kStateRunning, svc::kControlShutdown, &service.shutdown, O::Succeed, svc::kStateStopped,
       nullptr},
      {"interrogate", svc::kStateRunning, svc::kControlInterrogate, &service.stop, O::ThrowCode, svc::kStateRunning,
       nullptr},
  };
  // The rows share one service, so each pass resets the log, the state and the outcome. Without
  // that, the row after "stop" would begin in Stopped.
  for (const Case& c : cases) {
    log->Clear();
    service.ReportStatus(c.stateBefore);
    *c.outcome = c.value;
    // Only the control code is passed, so the callback has to reach the object as the process's
    // one service.
    CServiceBase::ControlCallback(c.control);
    const svc::ServiceStatus status = service.GetStatus();
    EXPECT_EQ(status.currentState, c.stateAfter) << c.what;
    // A failed control is not a failed service: even the rows that throw 0x1234 keep exit code 0,
    // unlike a failing start.
    EXPECT_EQ(status.win32ExitCode, 0u) << c.what;
    if (c.stateAfter == svc::kStateRunning || c.stateAfter == svc::kStateStopped) {
      EXPECT_EQ(status.checkPoint, 0u) << c.what;
    }
    if (c.entry != nullptr) {
      EXPECT_TRUE(LogHas(*log, c.entry)) << c.what;
    } else {
      // Stricter than the branch above: a row without an error entry must log nothing at all, at
      // any level.
      EXPECT_EQ(log->Count(), 0u) << c.what;
    }
    *c.outcome = O::Succeed;
  }
}

TEST(CServiceBase, PendingReportsCountCheckPointsUp) {
  ScriptedService service(nullptr, L"Counted");
  service.ReportStatus(svc::kStateStartPending);
  // The first value is not pinned, only the step after it. The count runs on across different
  // pending states: if the start report gives 1, the stop report gives 2.
  const uint32_t first = service.GetStatus().checkPoint;
  EXPECT_GE(first, 1u);
  service.ReportStatus(svc::kStateStopPending, 0, 3000);
  EXPECT_EQ(service.GetStatus().checkPoint, first + 1);
  EXPECT_EQ(service.GetStatus().waitHint, 3000u);
  service.ReportStatus(svc::kStateRunning);
  EXPECT_EQ(service.GetStatus().checkPoint, 0u);
  // The last argument is the service's own code. When it is not 0, the Win32 exit code becomes the
  // marker that tells the reader to look at the specific code, although 0 was passed for it.
  service.ReportStatus(svc::kStateStopped, 0, 0, 5);
  EXPECT_EQ(service.GetStatus().win32ExitCode, platform::kErrorServiceSpecificError);
  EXPECT_EQ(service.GetStatus().serviceSpecificExitCode, 5u);
}

TEST(CServiceBase, ErrorCodeEntryIsCutAt259Characters) {
  auto log = std::make_shared<CountingDebugLog>();
  ScriptedService service(log, L"Long");
  service.LogErrorCode(std::wstring(300, L'f').c_str(), 5);
  // ASSERT, since the next line reads the first entry and must not do so on an empty log.
  ASSERT_EQ(log->Count(), 1u);
  // The "Error: " prefix does not count towards the 259, so the entry has 266 characters. The
  // other 41 letters and the error code that normally ends the text are cut off.
  EXPECT_EQ(log->Lines()[0].text, L"Error: " + std::wstring(259, L'f'));
}

TEST(CServiceBase, FailingStartStopsTheServiceWithTheCode) {
  const test_support::TempFolder folder("cservice_start");
  setenv(svc::kServiceManagerMarker, ("records:" + folder.String()).c_str(), 1);
  auto log = std::make_shared<CountingDebugLog>();
  ScriptedService service(log, L"FailingStart");
  service.start = ScriptedService::Outcome::ThrowCode;
  // True says that the dispatcher ran under a service manager, not that the service started:
  // OnStart throws here.
  EXPECT_TRUE(CServiceBase::RunDispatcher(service));
  // The environment belongs to the whole process, so the marker goes before the checks and cannot
  // leak into a later test.
  unsetenv(svc::kServiceManagerMarker);
  EXPECT_EQ(service.GetStatus().currentState, svc::kStateStopped);
  EXPECT_EQ(service.GetStatus().win32ExitCode, 0x1234u);
  EXPECT_TRUE(LogHas(*log, L"Error: Service Start failed w/err 0x00001234"));
}

}  // namespace
