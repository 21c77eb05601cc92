/*
 * Runs a service loop's wait over one epoll set and one eventfd, both held by a shared core.
 * Select attaches a socket's selection to that core; Wait arms what is due, sleeps, and passes
 * readiness to the selections, which record it until EnumEvents takes it. Other threads end a wait
 * by setting a pending flag and writing to the eventfd.
 */
#include "platform/sockets/socket_event_set.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sockets/socket_errors.h"
#include "platform/sockets/socket_faults.h"
#include "platform/sockets/socket_selection.h"

namespace platform {

// The core is published in `_core` only after all three steps succeed. An early return leaves
// `_core` null, which the other methods test, and the local core's destructor closes what was
// opened.
SocketEventSet::SocketEventSet() {
  auto core = std::make_shared<EventSetCore>();
  core->epollFd = epoll_create1(EPOLL_CLOEXEC);
  if (core->epollFd < 0) {
    SetLastSocketError(errno);
    return;
  }
  core->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (core->wakeFd < 0) {
    SetLastSocketError(errno);
    return;
  }
  // The wake descriptor is the one item without a selection behind it.
  epoll_event event{};
  // Without EPOLLONESHOT, unlike the socket items, so it stays ready until Wait reads the counter
  // and never needs arming again.
  event.events = EPOLLIN;
  event.data.ptr = nullptr;
  if (epoll_ctl(core->epollFd, EPOLL_CTL_ADD, core->wakeFd, &event) != 0) {
    SetLastSocketError(errno);
    return;
  }
  _core = std::move(core);
}

SocketEventSet::~SocketEventSet() {
  // Drops the retired selections; sockets still selected keep the core until they close.
  if (_core) _core->PrepareWait();
}

bool SocketEventSet::IsValid() const noexcept { return _core != nullptr; }

int SocketEventSet::Select(Socket& socket, uint32_t events) noexcept {
  if (const int err = TakeSocketFault(SocketCall::kEventSelect, socket.Fd())) {
    SetLastSocketError(err);
    return -1;
  }
  if (!socket.IsValid() || !socket._selection) {
    SetLastSocketError(ENOTSOCK);
    return -1;
  }
  if (!_core) {
    SetLastSocketError(EBADF);
    return -1;
  }
  if (events == 0) {
    // Detaching does not restore blocking mode: a socket that was once selected stays
    // non-blocking.
    socket._selection->Detach();
    return 0;
  }
  if (const int err = socket._selection->Attach(_core, events)) {
    SetLastSocketError(err);
    return -1;
  }
  return 0;
}

bool SocketEventSet::EnumEvents(Socket& socket, NetworkEvents& out) noexcept {
  if (const int err = TakeSocketFault(SocketCall::kEnumEvents, socket.Fd())) {
    SetLastSocketError(err);
    return false;
  }
  if (!socket.IsValid() || !socket._selection) {
    SetLastSocketError(ENOTSOCK);
    return false;
  }
  // Taking the record does not re-enable the events; a recorded event stays off until the socket's
  // own calls turn it on again.
  out = socket._selection->TakeRecorded();
  return true;
}

WaitOutcome SocketEventSet::Wait(uint32_t timeoutMs) noexcept {
  if (!_core) {
    SetLastSocketError(EBADF);
    return WaitOutcome::kFailed;
  }
  int timeout = static_cast<int>(timeoutMs);
  const int pauseMs = _core->PrepareWait();
  // PrepareWait returns the milliseconds until the next paused listener is due, or -1 for none.
  // With a time-out of 500 and a pause that has 80 left, the wait lasts at most 80, and the next
  // call resumes the listener.
  if (pauseMs >= 0 && pauseMs < timeout) timeout = pauseMs;
  // The descriptor is -1 here, so a fault installed for one particular descriptor never matches a
  // wait.
  if (const int err = TakeSocketFault(SocketCall::kWait, -1)) {
    SetLastSocketError(err);
    return WaitOutcome::kFailed;
  }
  const int count = epoll_wait(_core->epollFd, _ready.data(), static_cast<int>(_ready.size()), timeout);
  if (count < 0) {
    if (errno == EINTR) return WaitOutcome::kTimeout;
    SetLastSocketError(errno);
    return WaitOutcome::kFailed;
  }
  bool sockets = false;
  for (int i = 0; i < count; ++i) {
    if (_ready[i].data.ptr == nullptr) {
      uint64_t ignored = 0;
      // One read resets the counter, however many wakes were written. It must come before the
      // flags are cleared: in the other order a Signal in between would have its write drained
      // while its flag stayed set, and later signals would then be skipped.
      while (read(_core->wakeFd, &ignored, sizeof(ignored)) < 0 && errno == EINTR) {
      }
      continue;
    }
    // Alive even if closed meanwhile: a selection leaving the set is retired until the next wait.
    static_cast<SocketSelection*>(_ready[i].data.ptr)->OnReady(_ready[i].events);
    sockets = true;
  }
  // A pass scans the timers too, so a timer wake is spent by any wake.
  const bool timers = _timerPending.exchange(false);
  if (_wakePending.exchange(false)) sockets = true;
  if (sockets) return WaitOutcome::kSockets;
  return timers ? WaitOutcome::kTimers : WaitOutcome::kTimeout;
}

void SocketEventSet::Signal(std::atomic<bool>& flag) noexcept {
  // Only the call that turns the flag from false to true writes; repeats are absorbed until Wait
  // clears it. The flag is set before the write so that the woken loop finds the reason.
  if (!_core || flag.exchange(true)) return;
  const uint64_t one = 1;
  while (write(_core->wakeFd, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

void SocketEventSet::Wake() noexcept { Signal(_wakePending); }

void SocketEventSet::WakeTimers() noexcept { Signal(_timerPending); }

}  // namespace platform
