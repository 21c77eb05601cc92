#pragma once
// Hands a UDP socket's lock from its read loop to its owner's calls. Receiver callbacks run under
// the socket's lock, so the read loop holds it for as long as datagrams keep coming; a plain mutex
// would go back to the service thread at once, over and over, and a flood (from any host: UDP is
// spoofable) would hold up the owner's sends and its close. An owner's call announces itself while
// it waits for the lock; the read loop, between two datagrams, lets the lock go and waits until
// every call that waited then has had it. Calls that come later wait for the next datagram, so
// that a sender in a tight loop cannot keep the reader out either.

#include <atomic>
#include <cstdint>

#include "foundation/threads/named_mutex.h"
#include "foundation/threads/timed_lock_guard.h"

namespace Network {

// The owner's calls waiting for one socket's lock, and how many have had it.
class UdpOwnerTurns {
 public:
  // The read loop, under the lock: an owner's call waits for it.
  bool AnyWaiting() const noexcept { return _waiting.load() != 0; }

  // The read loop, after letting the lock go: until every call waiting now has had it.
  void WaitForWaiting() noexcept {
    // Served first: a call counted as waiting has its turn counted after it.
    const uint32_t served = _served.load();
    const uint32_t target = served + _waiting.load();
    for (uint32_t now = served; static_cast<int32_t>(target - now) > 0; now = _served.load()) _served.wait(now);
  }

 private:
  friend class UdpOwnerLock;

  void Arrive() noexcept { _waiting.fetch_add(1); }
  // Waiting first, then served (see WaitForWaiting).
  void Served() noexcept {
    _waiting.fetch_sub(1);
    _served.fetch_add(1);
    _served.notify_all();
  }

  std::atomic<uint32_t> _waiting{0};
  std::atomic<uint32_t> _served{0};  // wraps; compared by difference
};

// The socket's lock for one of its owner's calls (open, close, the default destination, the
// synchronous send), taken ahead of the read loop. Recursive like the lock: a receiver callback
// may make such a call on the service thread.
class UdpOwnerLock {
 public:
  UdpOwnerLock(NamedMutex& mutex, UdpOwnerTurns& turns, const wchar_t* label)
      : _turns(Arrive(turns)), _guard(mutex, label) {
    _turns.Served();
  }
  UdpOwnerLock(const UdpOwnerLock&) = delete;
  UdpOwnerLock& operator=(const UdpOwnerLock&) = delete;

 private:
  static UdpOwnerTurns& Arrive(UdpOwnerTurns& turns) {
    turns.Arrive();
    return turns;
  }

  UdpOwnerTurns& _turns;
  TimedLockGuard _guard;
};

}  // namespace Network
