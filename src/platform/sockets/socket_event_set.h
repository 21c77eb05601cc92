// The event selection of one socket service loop, standing in for the platform's event
// selection on sockets: one epoll set and one eventfd. A loop selects the events it wants of
// each socket; the set records them while the loop waits, the loop reads and clears each
// socket's record once per pass, and the socket's own calls re-enable what they consumed
// (socket.h). Any number of socket events and wakes before a wait end it once.
//
// Select, EnumEvents and the wakes may be called from any thread; Wait only from the loop's
// service thread.
#pragma once

#include <sys/epoll.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sockets/socket.h"

namespace platform {

class EventSetCore;

enum class WaitOutcome {
  kSockets,   // a socket event was recorded, or Wake was called
  kTimers,    // only WakeTimers was called
  kTimeout,   // nothing happened within the time-out (or a signal interrupted the wait)
  kFailed,    // the wait failed; the last error tells why
};

class SocketEventSet {
 public:
  // Makes the epoll set and the wake descriptor; IsValid tells whether that succeeded.
  SocketEventSet();
  ~SocketEventSet();
  SocketEventSet(const SocketEventSet&) = delete;
  SocketEventSet& operator=(const SocketEventSet&) = delete;

  bool IsValid() const noexcept;

  // Records `events` (NetworkEventBits) of the socket from now on, replacing what was selected,
  // and makes the socket non-blocking; 0 stops recording and forgets what was recorded. Returns 0,
  // or -1 with the last error set.
  int Select(Socket& socket, uint32_t events) noexcept;
  // The events recorded on the socket since the last call, which are cleared. False, with the
  // last error set, when they cannot be read.
  bool EnumEvents(Socket& socket, NetworkEvents& out) noexcept;

  // Waits at most `timeoutMs` for socket events or a wake.
  WaitOutcome Wait(uint32_t timeoutMs) noexcept;
  // Ends the current or next wait with kSockets.
  void Wake() noexcept;
  // Ends the current or next wait with kTimers, unless socket events end it.
  void WakeTimers() noexcept;

 private:
  void Signal(std::atomic<bool>& flag) noexcept;

  std::shared_ptr<EventSetCore> _core;
  std::atomic<bool> _wakePending{false};
  std::atomic<bool> _timerPending{false};
  std::array<epoll_event, 64> _ready{};
};

}  // namespace platform
