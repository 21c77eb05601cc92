#pragma once
// Counting the live objects of a media class under the process's usage counters ("AudioBuffer",
// "VideoBuffer", "MediaFile", ...): each class keeps one constinit slot, each object one
// UsageCount member. An object made while the process has no environment is not counted (the
// media library never makes the environment). Any thread.

#include <atomic>
#include <cstdint>
#include <memory>

namespace cmn {
class IUsageCounterManager;
}

namespace media::impl {

// A counted class's name, live count and index with the manager (0 until the first object
// registers it).
struct UsageCounterSlot {
  const char* name;
  std::atomic<int32_t> value{0};
  std::atomic<uint64_t> index{0};

  constexpr explicit UsageCounterSlot(const char* counterName) noexcept : name(counterName) {}
  int32_t Live() const noexcept { return value.load(); }
};

class UsageCount {
 public:
  explicit UsageCount(UsageCounterSlot& slot) noexcept;
  ~UsageCount();
  UsageCount(const UsageCount&) = delete;
  UsageCount& operator=(const UsageCount&) = delete;

 private:
  UsageCounterSlot& _slot;
  std::shared_ptr<cmn::IUsageCounterManager> _manager;
};

}  // namespace media::impl
