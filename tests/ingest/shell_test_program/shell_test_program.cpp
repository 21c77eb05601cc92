// Runs the service shell with a runner that only reports what the shell does with it:
//   "RUN asService=<0|1> args=<arg|arg|...>" when Run begins, "STOP <reason>" for each Stop,
// on the console and into the debug log. Environment:
//   SHELL_TEST_SERVICE_NAME   the runner's service name (default TrevannaShellTest)
//   SHELL_TEST_RUN            "wait" (default): Run ends after Stop; "end:<ms>:<ok|fail>": Run
//                             ends by itself after <ms> with that result
//   SHELL_TEST_STOP_DELAY_MS  how long Run takes to end after Stop
//   SHELL_TEST_NO_RUNNER      set: the factory gives no runner
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/utf8.h"
#include "ingest/shell/console_writer.h"
#include "ingest/shell/service_shell.h"

namespace {

std::string Variable(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

class TestRunner final : public IServiceRunner {
 public:
  explicit TestRunner(std::shared_ptr<IDebugLog> log) : _log(std::move(log)) {}

  bool Run(bool asService, const std::vector<std::string>& args) override {
    std::string joined;
    for (const std::string& arg : args) joined += (joined.empty() ? "" : "|") + arg;
    Say("RUN asService=" + std::to_string(asService ? 1 : 0) + " args=" + joined);
    const std::string mode = Variable("SHELL_TEST_RUN", "wait");
    std::unique_lock<std::mutex> lock(_mutex);
    if (mode.rfind("end:", 0) == 0) {
      const int ms = std::atoi(mode.c_str() + 4);
      _changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _stopped; });
      return mode.find(":ok") != std::string::npos;
    }
    _changed.wait(lock, [this] { return _stopped; });
    lock.unlock();
    // Real time: a service that takes a while to stop, as the test asks.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(Variable("SHELL_TEST_STOP_DELAY_MS", "0").c_str())));
    Say("RUN ends");
    return true;
  }

  void Stop(int32_t reason) override {
    Say("STOP " + std::to_string(reason));
    std::lock_guard<std::mutex> lock(_mutex);
    _stopped = true;
    _changed.notify_all();
  }

  void GetServiceInfo(ServiceInfo& info) override {
    info.ServiceName = Utf8ToWide(Variable("SHELL_TEST_SERVICE_NAME", "TrevannaShellTest"));
    info.DisplayText = L"Shell test service";
    info.CompanyName = L"Trevanna test";
    info.Dependencies.clear();
    info.Account = L"NT AUTHORITY\\LocalService";
    info.Password.clear();
    info.VersionText = L"trevanna shell test";
    info.StartType = 3;
  }

  std::shared_ptr<IDebugLog> GetDebugLog() override { return _log; }

 private:
  void Say(const std::string& text) {
    ConsoleWriteNarrow(text + "\n");
    if (_log) _log->Write(std::string_view("TestRunner: " + text), 0);
  }

  std::shared_ptr<IDebugLog> _log;
  std::mutex _mutex;
  std::condition_variable _changed;
  bool _stopped = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::vector<std::wstring> args;
  for (int i = 0; i < argc; ++i) args.push_back(Utf8ToWide(argv[i]));
  std::vector<const wchar_t*> wideArgv;
  for (const std::wstring& arg : args) wideArgv.push_back(arg.c_str());
  wideArgv.push_back(nullptr);
  const RunnerFactory factory = [](const std::shared_ptr<IDebugLog>& log) -> std::shared_ptr<IServiceRunner> {
    if (std::getenv("SHELL_TEST_NO_RUNNER") != nullptr) return nullptr;
    return std::make_shared<TestRunner>(log);
  };
  return ServiceShellMain(argc, wideArgv.data(), factory);
}
