#include "platform/sockets/socket_selection.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/sockets/socket_errors.h"

namespace platform {
namespace {

// How long a listener's ACCEPT stays off after the process ran out of descriptors.
constexpr uint64_t kAcceptPauseNs = 100'000'000;

uint64_t MonotonicNs() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(now.tv_nsec);
}

pid_t CurrentTid() noexcept {
  static thread_local const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  return tid;
}

}  // namespace

EventSetCore::~EventSetCore() {
  if (epollFd >= 0) close(epollFd);
  if (wakeFd >= 0) close(wakeFd);
}

void EventSetCore::Join() {
  std::lock_guard<std::mutex> lock(_mutex);
  ++_selections;
}

void EventSetCore::Retire(std::shared_ptr<SocketSelection> selection) {
  std::lock_guard<std::mutex> lock(_mutex);
  --_selections;
  _retired.push_back(std::move(selection));
}

void EventSetCore::DeferArm(std::shared_ptr<SocketSelection> selection) {
  std::lock_guard<std::mutex> lock(_mutex);
  _deferred.push_back(std::move(selection));
}

void EventSetCore::PauseAccept(std::weak_ptr<SocketSelection> selection, uint64_t deadlineNs) {
  std::lock_guard<std::mutex> lock(_mutex);
  _paused.push_back({std::move(selection), deadlineNs});
}

bool EventSetCore::IsWaitThread() const noexcept { return waitThread.load(std::memory_order_relaxed) == CurrentTid(); }

int EventSetCore::PrepareWait() {
  waitThread.store(CurrentTid(), std::memory_order_relaxed);
  const uint64_t now = MonotonicNs();
  uint64_t nextPause = 0;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // Both lists of deferred arms take turns: each holds room for every selection in the set.
    _deferred.reserve(_selections);
    _scratchDeferred.reserve(_selections);
    _scratch.swap(_retired);
    for (size_t i = 0; i < _paused.size();) {
      if (_paused[i].deadlineNs <= now) {
        if (std::shared_ptr<SocketSelection> selection = _paused[i].selection.lock()) {
          _scratchDeferred.push_back(std::move(selection));
        }
        _paused[i] = std::move(_paused.back());
        _paused.pop_back();
        continue;
      }
      if (nextPause == 0 || _paused[i].deadlineNs < nextPause) nextPause = _paused[i].deadlineNs;
      ++i;
    }
  }
  _scratch.clear();
  // Resumed listeners re-enable on this thread, which defers their arming to the step below.
  for (const std::shared_ptr<SocketSelection>& selection : _scratchDeferred) selection->Reenable(kEventAccept);
  _scratchDeferred.clear();
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _scratchDeferred.swap(_deferred);
  }
  for (const std::shared_ptr<SocketSelection>& selection : _scratchDeferred) selection->Arm();
  _scratchDeferred.clear();
  if (nextPause == 0) return -1;
  return static_cast<int>((nextPause - now + 999'999) / 1'000'000);
}

void SocketSelection::SetState(StreamState state) {
  std::lock_guard<std::mutex> lock(_mutex);
  _state = state;
  ArmLocked();
}

void SocketSelection::Reenable(uint32_t bits) {
  if ((_enabled.load(std::memory_order_acquire) & bits) == bits) return;
  std::lock_guard<std::mutex> lock(_mutex);
  _enabled.fetch_or(bits, std::memory_order_acq_rel);
  if (!_core) return;
  // The waiting thread re-enables from inside a pass, mostly while it still drains the socket:
  // arming right before its next wait spares it a wake for readiness it has already consumed.
  if (_core->IsWaitThread()) {
    DeferArmLocked();
    return;
  }
  ArmLocked();
}

void SocketSelection::DeferArmLocked() {
  if (_armDeferred) return;
  _armDeferred = true;
  _core->DeferArm(shared_from_this());
}

void SocketSelection::PauseAccept() {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_core) _core->PauseAccept(weak_from_this(), MonotonicNs() + kAcceptPauseNs);
}

void SocketSelection::Arm() {
  std::lock_guard<std::mutex> lock(_mutex);
  _armDeferred = false;
  ArmLocked();
}

void SocketSelection::Detach() {
  std::shared_ptr<EventSetCore> core;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_core) return;
    if (_inEpoll) epoll_ctl(_core->epollFd, EPOLL_CTL_DEL, _fd, nullptr);
    _inEpoll = false;
    _armed = 0;
    _interest = 0;
    _enabled.store(~0u);
    _recorded.store(0);
    _connectError = 0;
    _closeError = 0;
    core = std::move(_core);
  }
  core->Retire(shared_from_this());
}

void SocketSelection::Close() {
  Detach();
  std::lock_guard<std::mutex> lock(_mutex);
  _fd = -1;
  _state = StreamState::kIdle;
}

int SocketSelection::Attach(const std::shared_ptr<EventSetCore>& core, uint32_t interest) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_core == core || !_core) {
      const int flags = fcntl(_fd, F_GETFL);
      if (flags < 0 || fcntl(_fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
      const bool joining = !_core;
      _core = core;
      _interest = interest;
      const int err = ArmLocked();
      if (err != 0) {
        _core.reset();
        _interest = 0;
      } else if (joining) {
        core->Join();
      }
      return err;
    }
  }
  // Selected by another loop until now: leave it first.
  Detach();
  return Attach(core, interest);
}

uint32_t SocketSelection::EpollMaskLocked() const {
  if (!_core || _fd < 0) return 0;
  const uint32_t wanted = _interest & _enabled.load(std::memory_order_relaxed);
  uint32_t mask = 0;
  if (_type == SocketType::kDatagram) {
    if (wanted & kEventRead) mask |= EPOLLIN;
    if (wanted & kEventWrite) mask |= EPOLLOUT;
    return mask;
  }
  switch (_state) {
    case StreamState::kListening:
      if (wanted & kEventAccept) mask |= EPOLLIN;
      break;
    case StreamState::kConnecting:
      // The outcome of the connect shows as writability or an error.
      mask |= EPOLLOUT;
      break;
    case StreamState::kConnected:
      if (wanted & kEventRead) mask |= EPOLLIN;
      if (wanted & kEventWrite) mask |= EPOLLOUT;
      if (wanted & kEventOob) mask |= EPOLLPRI;
      if (wanted & kEventClose) mask |= EPOLLRDHUP;
      break;
    case StreamState::kIdle:
    case StreamState::kFailed:
      break;
  }
  return mask;
}

int SocketSelection::ArmLocked() {
  if (!_core) return 0;
  const uint32_t mask = EpollMaskLocked();
  // A one-shot item that fired is disarmed by the kernel and stays quiet, hang-up and error
  // included, until it is armed again.
  if (mask == _armed) return 0;
  if (mask == 0) {
    // Armed and now wanted for nothing: hang-up and error would still be reported, so the item
    // leaves the set until something is enabled again.
    epoll_ctl(_core->epollFd, EPOLL_CTL_DEL, _fd, nullptr);
    _inEpoll = false;
    _armed = 0;
    return 0;
  }
  epoll_event event{};
  event.events = EPOLLONESHOT | mask;
  event.data.ptr = this;
  if (epoll_ctl(_core->epollFd, _inEpoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, _fd, &event) != 0) return errno;
  _inEpoll = true;
  _armed = mask;
  return 0;
}

uint32_t SocketSelection::RecordLocked(uint32_t bits) {
  bits &= _interest & _enabled.load(std::memory_order_relaxed);
  if (bits == 0) return 0;
  _enabled.fetch_and(~bits, std::memory_order_acq_rel);
  _recorded.fetch_or(bits, std::memory_order_acq_rel);
  return bits;
}

uint32_t SocketSelection::ConnectErrorLocked(uint32_t epollEvents) const {
  int err = 0;
  socklen_t length = sizeof(err);
  if (getsockopt(_fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
  if (err == 0 && (epollEvents & EPOLLOUT) == 0) err = ECONNREFUSED;
  return SocketErrorFromErrno(err);
}

void SocketSelection::OnReady(uint32_t epollEvents) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!_core) return;
  _armed = 0;  // a one-shot item is disarmed once it has fired
  const StreamState stateBefore = _state;
  const uint32_t wanted = _interest & _enabled.load(std::memory_order_relaxed);
  uint32_t bits = 0;
  if (_type == SocketType::kDatagram) {
    // A queued ICMP error is read, and reported, by the next receive.
    if (epollEvents & (EPOLLIN | EPOLLERR)) bits |= kEventRead;
    if (epollEvents & EPOLLOUT) bits |= kEventWrite;
  } else {
    if (_state == StreamState::kConnecting && (epollEvents & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
      _connectError = ConnectErrorLocked(epollEvents);
      _state = _connectError == 0 ? StreamState::kConnected : StreamState::kFailed;
      bits |= kEventConnect;
    }
    if (_state == StreamState::kListening) {
      if (epollEvents & EPOLLIN) bits |= kEventAccept;
    } else if (_state == StreamState::kConnected) {
      if (epollEvents & EPOLLIN) bits |= kEventRead;
      if (epollEvents & EPOLLOUT) bits |= kEventWrite;
      if (epollEvents & EPOLLPRI) bits |= kEventOob;
      if ((epollEvents & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && (wanted & kEventClose)) {
        _closeError = (epollEvents & EPOLLERR) ? ConnectErrorLocked(EPOLLOUT) : 0;
        bits |= kEventClose;
      }
    }
  }
  const uint32_t recorded = RecordLocked(bits);
  // Nothing new: only a hang-up or an error nobody asked for fired, and arming again would fire
  // it again at once; the next re-enable arms the item. Otherwise the item is armed right before
  // the next wait, together with whatever the coming pass re-enables, in one call.
  if (recorded != 0 || _state != stateBefore) DeferArmLocked();
}

NetworkEvents SocketSelection::TakeRecorded() {
  NetworkEvents out;
  out.events = _recorded.exchange(0, std::memory_order_acq_rel);
  if (out.events & (kEventConnect | kEventClose)) {
    std::lock_guard<std::mutex> lock(_mutex);
    out.connectError = _connectError;
    out.closeError = _closeError;
  }
  return out;
}

}  // namespace platform
