#include "net/loop/tls_timer_manager.h"

#include "foundation/time/clock.h"
#include "foundation/time/perf_counter.h"
#include "net/socket/base_sock.h"

namespace Network {

bool TlsTimerManagerImpl::SetTlsTimeout(BaseSock& socket, uint32_t timeoutMs) {
  if (!socket.IsHandleValid()) return false;
  std::shared_ptr<BaseSock> shared = socket.GetSharedPtr();
  std::lock_guard<std::mutex> lock(_mutex);
  TlsTimerEntry& entry = _timers[&socket];
  entry.socket = std::move(shared);
  entry.start = GetPerfCounter();
  entry.timeout = timeoutMs;
  entry.active = true;
  return true;
}

bool TlsTimerManagerImpl::ClearTlsTimeout(BaseSock& socket) {
  if (!socket.IsHandleValid()) return false;
  std::lock_guard<std::mutex> lock(_mutex);
  const auto found = _timers.find(&socket);
  if (found == _timers.end()) return false;
  // The entry, and with it the socket, stays until the next scan removes it.
  found->second.active = false;
  return true;
}

int32_t TlsTimerManagerImpl::ProcessTlsTimers() {
  int32_t nearest = -1;
  // Cleared entries may hold a socket's last reference: it is let go after the lock, since a
  // socket's destructor takes its own mutex, which ranks before this one.
  std::vector<std::shared_ptr<BaseSock>> cleared;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    const uint64_t now = GetPerfCounter();
    for (auto it = _timers.begin(); it != _timers.end();) {
      TlsTimerEntry& entry = it->second;
      if (!entry.active) {
        cleared.push_back(std::move(entry.socket));
        it = _timers.erase(it);
        continue;
      }
      const uint64_t elapsed = now > entry.start ? now - entry.start : 0;
      const uint64_t timeoutTicks = static_cast<uint64_t>(entry.timeout) * foundation::kTicksPerMillisecond;
      if (elapsed < timeoutTicks) {
        const auto remaining = static_cast<int32_t>(entry.timeout - elapsed / foundation::kTicksPerMillisecond);
        if (nearest == -1 || remaining < nearest) nearest = remaining;
        ++it;
        continue;
      }
      _expired.push_back(std::move(entry.socket));
      it = _timers.erase(it);
    }
  }
  for (std::shared_ptr<BaseSock>& socket : _expired) {
    if (socket && socket->IsHandleValid()) socket->OnTlsTimeout();
    socket.reset();
  }
  _expired.clear();
  return nearest;
}

void TlsTimerManagerImpl::Clear() {
  std::unordered_map<const BaseSock*, TlsTimerEntry> dropped;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    dropped.swap(_timers);
  }
}

}  // namespace Network
