// Inside the socket layer: the event-selection record of one socket, shared by the socket (whose
// calls re-enable events and move its connection state) and by the event set of the loop that
// selected it (which records events when its wait sees the descriptor ready).
//
// Each socket is in its loop's epoll set as a one-shot item armed with exactly the readiness of
// the events that may be recorded now (selected and enabled). When the item fires, the record
// is taken and those events are disabled until the call that re-enables them, so level-triggered
// readiness never spins the loop; CONNECT and CLOSE are recorded once. An unconnected TCP socket
// is not armed at all: Linux shows it as hung up, which is no close.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sockets/socket.h"

namespace platform {

class SocketSelection;

// How far a stream socket has come; decides what its readiness means.
enum class StreamState { kIdle, kListening, kConnecting, kConnected, kFailed };

// What a loop's event set shares with the selections in it. Lives as long as either holds it.
class EventSetCore {
 public:
  EventSetCore() = default;
  ~EventSetCore();
  EventSetCore(const EventSetCore&) = delete;
  EventSetCore& operator=(const EventSetCore&) = delete;

  // A selection entered the set. Each defers at most one arm per pass, so the next wait makes room
  // for one more, and a pass that sees every socket ready at once allocates nothing.
  void Join();
  // Keeps a selection that left the epoll set alive until the next wait begins, since the wait
  // in progress may still hold its pointer.
  void Retire(std::shared_ptr<SocketSelection> selection);
  // Arms a selection before the next wait instead of now (for calls made on the waiting thread).
  void DeferArm(std::shared_ptr<SocketSelection> selection);
  // Re-enables a listener's ACCEPT when `deadlineNs` (CLOCK_MONOTONIC) has passed.
  void PauseAccept(std::weak_ptr<SocketSelection> selection, uint64_t deadlineNs);
  // Run by the waiting thread before it waits: drops retired selections, arms deferred ones,
  // resumes due pauses. Returns the milliseconds to the next pause's end, or -1.
  int PrepareWait();

  bool IsWaitThread() const noexcept;

  int epollFd = -1;
  int wakeFd = -1;
  std::atomic<pid_t> waitThread{0};

 private:
  struct PausedAccept {
    std::weak_ptr<SocketSelection> selection;
    uint64_t deadlineNs;
  };

  std::mutex _mutex;
  size_t _selections = 0;
  std::vector<std::shared_ptr<SocketSelection>> _retired;
  std::vector<std::shared_ptr<SocketSelection>> _deferred;
  std::vector<PausedAccept> _paused;
  // Swapped with the lists above under the mutex and emptied outside it; kept for their capacity.
  std::vector<std::shared_ptr<SocketSelection>> _scratch;
  std::vector<std::shared_ptr<SocketSelection>> _scratchDeferred;
};

class SocketSelection : public std::enable_shared_from_this<SocketSelection> {
 public:
  SocketSelection(int fd, SocketType type, StreamState state) : _fd(fd), _type(type), _state(state) {}

  // Socket side.
  void SetState(StreamState state);
  // Allows `bits` to be recorded again (READ after a receive, WRITE after a blocked send, ACCEPT
  // after an accept). Without a lock when they already are.
  void Reenable(uint32_t bits);
  void PauseAccept();
  // Leaves the event set (nothing when not in one); the descriptor is about to close.
  void Detach();
  void Close();

  // Event set side. Attach returns 0 or the errno of the failed registration.
  int Attach(const std::shared_ptr<EventSetCore>& core, uint32_t interest);
  // The item fired with these epoll events (on the waiting thread).
  void OnReady(uint32_t epollEvents);
  // The events recorded since the last call, cleared.
  NetworkEvents TakeRecorded();
  // Arms the epoll item for the events that may now be recorded (deferred arms end here).
  void Arm();

 private:
  uint32_t EpollMaskLocked() const;
  // Brings the epoll item in line with what may be recorded; returns 0 or errno.
  int ArmLocked();
  // Arms the item before the waiting thread's next wait (only on that thread).
  void DeferArmLocked();
  // Records those of `bits` that are selected and enabled, and disables them; returns them.
  uint32_t RecordLocked(uint32_t bits);
  uint32_t ConnectErrorLocked(uint32_t epollEvents) const;

  std::mutex _mutex;
  int _fd;
  const SocketType _type;
  StreamState _state;
  std::shared_ptr<EventSetCore> _core;  // set while selected
  uint32_t _interest = 0;
  std::atomic<uint32_t> _enabled{~0u};
  std::atomic<uint32_t> _recorded{0};
  uint32_t _connectError = 0;
  uint32_t _closeError = 0;
  uint32_t _armed = 0;  // the epoll events armed now; 0 when the item is not armed
  bool _inEpoll = false;
  bool _armDeferred = false;
};

}  // namespace platform
