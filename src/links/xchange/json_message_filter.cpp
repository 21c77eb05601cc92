#include "links/xchange/json_message_filter.h"

#include "foundation/time/perf_counter.h"

namespace Network {

std::shared_ptr<IJsonMessageFilter> JsonMessageFilter::Create(uint32_t windowMs, uint32_t maxIds) {
  return std::make_shared<JsonMessageFilter>(windowMs, maxIds);
}

JsonMessageFilter::JsonMessageFilter(uint32_t windowMs, uint32_t maxIds)
    : _window(MillisecondsToPerfTicks(windowMs)), _maxIds(maxIds) {}

bool JsonMessageFilter::IsDuplicate(uint32_t id) {
  std::lock_guard<std::mutex> lock(_mutex);
  const uint64_t now = GetPerfCounter();
  // Expired ids go first, so that a copy one window late is not taken for a duplicate.
  ForgetExpired(now);
  const bool duplicate = _ids.erase(id) != 0;
  if (!duplicate) {
    _ids.insert(id);
    _arrivals.push_back({now, id});
    ForgetBeyondCount();
  }
  return duplicate;
}

void JsonMessageFilter::Clear() {
  std::lock_guard<std::mutex> lock(_mutex);
  _ids.clear();
  _arrivals.clear();
}

void JsonMessageFilter::Prune() {
  std::lock_guard<std::mutex> lock(_mutex);
  ForgetBeyondCount();
  ForgetExpired(GetPerfCounter());
}

void JsonMessageFilter::ForgetBeyondCount() {
  while (_arrivals.size() > _maxIds) PopOldest();
}

// An entry exactly one window old is gone already.
void JsonMessageFilter::ForgetExpired(uint64_t now) {
  const uint64_t limit = now - _window;
  while (!_arrivals.empty() && _arrivals.front().time <= limit) PopOldest();
}

// The id leaves with its entry even when a later arrival remembered it again.
void JsonMessageFilter::PopOldest() {
  _ids.erase(_arrivals.front().id);
  _arrivals.pop_front();
}

}  // namespace Network
