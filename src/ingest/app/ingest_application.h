#pragma once
// The ingest's service runner: its Run is the run loop that builds the ingest brain on the
// running thread's stack, initialises and starts it, waits until Stop is asked for, then stops
// and deinitialises it. The run flag is process-wide: Stop of any runner ends the run.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brain/base_brain.h"
#include "ingest/shell/service_runner_interface.h"

class IngestApplication final : public IServiceRunner {
 public:
  // rootFolder: where the storage folders lie; empty for the application folder (the
  // program's own), which is what the service always uses.
  explicit IngestApplication(std::shared_ptr<IDebugLog> debugLog, std::wstring rootFolder = {});

  // The runner factory of the program.
  static std::shared_ptr<IServiceRunner> Create(const std::shared_ptr<IDebugLog>& debugLog);

  // The brain's parameters of a run: no watchdog and no operation log until a stored
  // "BaseBrainConfig" asks for them; storage in "storage", edits in "storage-edit".
  static Core::BrainInitParams MakeBrainInitParams(const std::wstring& rootFolder);

  // Raises the run flag, then Init and Start; sleeps until the flag is lowered; then Stop and
  // Deinit. False when Init or Start failed (their error is logged).
  bool Run(bool asService, const std::vector<std::string>& args) override;
  // Lowers the run flag: a run that waits ends at once, one still in Init or Start right after
  // Start.
  void Stop(int32_t reason) override;
  void GetServiceInfo(ServiceInfo& info) override;
  std::shared_ptr<IDebugLog> GetDebugLog() override { return _debugLog; }

 private:
  std::shared_ptr<IDebugLog> _debugLog;
  const std::wstring _rootFolder;
};

// "trevanna v1.0.0 -- build  Jan  5 2025 14:03:07 Linux x86_64 GCC 12.2.0": target, version, build
// date and time, the platform built for and the toolchain.
std::wstring MakeVersionText();
