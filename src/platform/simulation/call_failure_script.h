#pragma once
// The failure script of a simulated device or driver: it counts every call of each kind and
// makes exactly the scripted ones fail with the scripted result, so a test can fail the third
// header queued or the first start and nothing else. Any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

template <typename Call, typename Result>
class CallFailureScript {
 public:
  // Calls `nth` .. `nth` + `count` - 1 of `call` (counted from 1) fail with `result`.
  struct Rule {
    Call call;
    uint32_t nth = 1;
    uint32_t count = 1;
    Result result{};
  };

  CallFailureScript() = default;
  explicit CallFailureScript(std::vector<Rule> rules) : rules_(std::move(rules)) {}
  CallFailureScript(const CallFailureScript&) = delete;
  CallFailureScript& operator=(const CallFailureScript&) = delete;

  // Counts one call of the kind; the result a rule gives it, else Result{} (the call runs).
  Result Next(Call call) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t number = ++counts_[call];
    for (const Rule& rule : rules_) {
      if (rule.call == call && number >= rule.nth && number - rule.nth < rule.count) return rule.result;
    }
    return Result{};
  }

  // The calls of the kind counted so far.
  uint32_t GetCount(Call call) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = counts_.find(call);
    return found == counts_.end() ? 0 : found->second;
  }

 private:
  const std::vector<Rule> rules_;
  mutable std::mutex mutex_;
  std::map<Call, uint32_t> counts_;
};

}  // namespace platform
