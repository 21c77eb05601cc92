#pragma once
// Remembers the message ids seen lately so that a message a server posts on both links of a
// pair reaches the owner once: an id seen again within the window, among the last few ids, is a
// duplicate, and a hit forgets the id (a third copy passes again). Thread-safe; it calls nothing
// outside itself, so the socket thread and the timer thread may use it at once.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace Network {

class IJsonMessageFilter {
 public:
  virtual ~IJsonMessageFilter() = default;
  // True when `id` was seen within the window (and is forgotten now); otherwise remembers it.
  virtual bool IsDuplicate(uint32_t id) = 0;
  // Forgets every id.
  virtual void Clear() = 0;
  // Forgets the ids beyond the count and those at least one window old.
  virtual void Prune() = 0;
};

class JsonMessageFilter final : public IJsonMessageFilter {
 public:
  static std::shared_ptr<IJsonMessageFilter> Create(uint32_t windowMs, uint32_t maxIds);

  JsonMessageFilter(uint32_t windowMs, uint32_t maxIds);
  bool IsDuplicate(uint32_t id) override;
  void Clear() override;
  void Prune() override;

 private:
  struct Arrival {
    uint64_t time;  // performance counter
    uint32_t id;
  };
  // Mutex held.
  void ForgetBeyondCount();
  void ForgetExpired(uint64_t now);
  void PopOldest();

  const uint64_t _window;  // performance-counter ticks
  const uint32_t _maxIds;
  std::mutex _mutex;
  std::unordered_set<uint32_t> _ids;
  // Oldest first. Every remembered id has an entry; an entry may outlive its id's hit.
  std::deque<Arrival> _arrivals;
};

}  // namespace Network
