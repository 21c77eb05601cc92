#pragma once
// Scripts that drive the fake server pair: the servers' set-up, rules that answer received
// messages ("answer login with server_mode and connect") and a timeline of steps (reset A after
// 5 s, bring it back 3 s later). A script is JSON; the README shows its form.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_server_pair.h"

namespace fake_servers {

// One thing a server does. `server` empty: the server the rule or step names.
struct ScriptAction {
  std::string verb;        // send, malformed, reply, binary, raw, garbage, half_frame, oversized,
                           // silent, reading, reset, down, up, wait_ms
  nlohmann::json argument;
  std::optional<ServerId> server;
  int link = -1;
};

// Answers every received message of `type` (on `server`, or on either) with `actions`, at most
// `times` times (0: always).
struct ScriptRule {
  std::string type;
  std::optional<ServerId> server;
  uint32_t times = 0;
  std::vector<ScriptAction> actions;
};

// Runs `actions` on `server` at `at` after the start.
struct ScriptStep {
  std::chrono::milliseconds at{0};
  ServerId server = ServerId::A;
  std::vector<ScriptAction> actions;
};

struct Script {
  PairOptions options;
  std::vector<ScriptRule> rules;
  std::vector<ScriptStep> steps;
  std::optional<std::chrono::milliseconds> duration;  // the program ends after it
};

// Reads a script; throws std::runtime_error naming the member that is wrong.
Script ParseScript(const nlohmann::json& script);
// "A" or "B"; throws for anything else.
ServerId ParseServer(const std::string& letter);
// One action from its JSON form: "reset", {"send": "connect"}, {"binary": 160, "link": 1} ...;
// a bare text that is no verb sends that message template ("connect").
ScriptAction ParseAction(const nlohmann::json& action);

// Carries out a script's rules and steps on its own thread, so a step's waits never hold up the
// pair's loop. Install with pair.SetRecordHandler before the pair starts.
class ScriptRunner {
 public:
  ScriptRunner(FakeServerPair& pair, std::vector<ScriptRule> rules, std::vector<ScriptStep> steps);
  ~ScriptRunner();  // Stop
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  void Start();
  void Stop();
  // The pair's record handler: queues the actions of every rule the record matches.
  void OnRecord(const LinkRecord& record);
  // True once every step has run to its end.
  bool StepsDone() const;

 private:
  struct Job {
    ServerId server;
    std::optional<LinkRecord> trigger;
    std::vector<ScriptAction> actions;
  };
  void Run();
  // Carries out one action; false when the runner is stopping during a wait.
  bool Execute(const ScriptAction& action, ServerId server, const std::optional<LinkRecord>& trigger,
               std::unique_lock<std::mutex>& lock);

  FakeServerPair& _pair;
  std::vector<ScriptRule> _rules;
  std::vector<uint32_t> _fired;
  std::vector<ScriptStep> _steps;
  size_t _nextStep = 0;      // the next step to start
  size_t _finishedSteps = 0;
  mutable std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<Job> _jobs;
  bool _stopping = false;
  std::thread _thread;
  std::chrono::steady_clock::time_point _start;
};

}  // namespace fake_servers
