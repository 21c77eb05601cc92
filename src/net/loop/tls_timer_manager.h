#pragma once
// Handshake timers of TLS sockets: a socket arms one when its handshake starts and clears it when
// the handshake is done; when it runs out first the loop calls the socket's OnTlsTimeout on its
// service thread. Each loop keeps the timers of its own sockets, keyed by socket object (a
// descriptor number is reused as soon as it is closed), on the monotonic counter of the clock in
// force (a step of the wall clock moves no timer).

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Network {

class BaseSock;

class ITLSTimerManager {
 public:
  // Arms or re-arms the socket's timer. False only when the socket is not open.
  virtual bool SetTlsTimeout(BaseSock& socket, uint32_t timeoutMs) = 0;
  // Disarms the socket's timer. True when it had one.
  virtual bool ClearTlsTimeout(BaseSock& socket) = 0;

 protected:
  ITLSTimerManager() = default;
  ~ITLSTimerManager() = default;
};

// One socket's timer. The socket lives at least as long as its entry.
struct TlsTimerEntry {
  bool active = false;
  uint64_t start = 0;  // performance-counter ticks (100 ns) when armed
  uint32_t timeout = 0;  // milliseconds
  std::shared_ptr<BaseSock> socket;
};

// The timers of one loop. Set and clear come from any thread; ProcessTlsTimers only from the
// loop's service thread. The mutex is a leaf: expired sockets are called after it is released.
class TlsTimerManagerImpl final : public ITLSTimerManager {
 public:
  TlsTimerManagerImpl() = default;
  ~TlsTimerManagerImpl() = default;
  TlsTimerManagerImpl(const TlsTimerManagerImpl&) = delete;
  TlsTimerManagerImpl& operator=(const TlsTimerManagerImpl&) = delete;

  bool SetTlsTimeout(BaseSock& socket, uint32_t timeoutMs) override;
  bool ClearTlsTimeout(BaseSock& socket) override;
  // Calls OnTlsTimeout of every socket whose timer has run out (once per armed timer, and only
  // while the socket is open), drops cleared timers, and returns the milliseconds to the nearest
  // pending expiry, or -1 when none is pending.
  int32_t ProcessTlsTimers();
  // Drops every timer (the loop is going away).
  void Clear();

 private:
  std::mutex _mutex;
  std::unordered_map<const BaseSock*, TlsTimerEntry> _timers;
  std::vector<std::shared_ptr<BaseSock>> _expired;  // service thread only; kept for its capacity
};

}  // namespace Network
