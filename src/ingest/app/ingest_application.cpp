#include "ingest/app/ingest_application.h"

#include <condition_variable>
#include <mutex>

#include "foundation/build_info.h"
#include "foundation/errors/err_info.h"
#include "foundation/text/utf8.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/brain/running_version.h"

namespace {

// Raised for each run, lowered by Stop, which wakes the run loop waiting for it. Stop comes
// from the service's control thread or the console's signal thread, never a signal handler.
std::mutex g_runMutex;
std::condition_variable g_runChanged;
bool g_runFlag = false;

std::wstring ToolchainName() {
#if defined(__clang__)
  return L"Clang " + Utf8ToWide(__clang_version__);
#elif defined(__GNUC__)
  return L"GCC " + Utf8ToWide(__VERSION__);
#else
  return L"C++ compiler";
#endif
}

}  // namespace

IngestApplication::IngestApplication(std::shared_ptr<IDebugLog> debugLog, std::wstring rootFolder)
    : _debugLog(std::move(debugLog)), _rootFolder(std::move(rootFolder)) {}

std::shared_ptr<IServiceRunner> IngestApplication::Create(const std::shared_ptr<IDebugLog>& debugLog) {
  return std::make_shared<IngestApplication>(debugLog);
}

Core::BrainInitParams IngestApplication::MakeBrainInitParams(const std::wstring& rootFolder) {
  Core::BrainInitParams params;
  params.ConfigDefaults.OperationLogEnabled = false;
  params.ConfigDefaults.OperationLogRetentionDays = 365;
  params.ConfigDefaults.OperationLogTotalBytesLimit = 0;
  params.ConfigDefaults.RedundancyOperationLogEnabled = true;
  params.ConfigDefaults.WatchDogTimeoutSec = 0;
  params.ConfigDefaults.IgnoreStorageReadFailure = false;
  params.RootFolder = rootFolder;
  params.StorageFolderName = L"storage";
  params.EditFolderName = L"storage-edit";
  params.NoSecondEvents = false;
  params.DeleteAllAtInit = false;
  return params;
}

bool IngestApplication::Run(bool asService, const std::vector<std::string>& args) {
  (void)asService;
  (void)args;
  // Raised before Init, so that a Stop that arrives during Init or Start is not undone.
  {
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_runFlag = true;
  }
  QorIngest::IngestBrain brain(MakeBrainInitParams(_rootFolder));
  // A failed result logs itself when it is dropped.
  ErrInfo result = brain.Init();
  if (!result.IsOk()) return false;
  result = brain.Start();
  if (!result.IsOk()) {
    brain.Deinit();
    return false;
  }
  {
    std::unique_lock<std::mutex> lock(g_runMutex);
    g_runChanged.wait(lock, [] { return !g_runFlag; });
  }
  brain.Stop();
  brain.Deinit();
  return true;
}

void IngestApplication::Stop(int32_t reason) {
  (void)reason;
  {
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_runFlag = false;
  }
  g_runChanged.notify_all();
}

void IngestApplication::GetServiceInfo(ServiceInfo& info) {
  info.ServiceName = L"BrenkQuorvelIngestService";
  info.DisplayText = L"Ingest Service for Brenk Quorvel project";
  info.CompanyName = L"Brenk";
  info.Dependencies.clear();
  info.Account = L"NT AUTHORITY\\LocalService";
  info.Password.clear();
  info.VersionText = MakeVersionText();
  info.StartType = 3;  // started on demand
}

std::wstring MakeVersionText() {
  return std::wstring(QorIngest::kBuildTargetName) + L" " + QorIngest::MakeRunningVersion().BuildVersion +
         L" -- build " + QorIngest::BuildDateTimeText() + L" " + Utf8ToWide(build_info::Platform()) + L" " +
         ToolchainName();
}
