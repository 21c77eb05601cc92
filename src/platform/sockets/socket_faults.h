// The socket layer's test seam: a test makes chosen socket calls fail with an errno value of its
// choice (EAGAIN, EMSGSIZE, ECONNRESET, EMFILE ...) without the call reaching the system, so
// error paths run on real sockets over loopback. Costs one relaxed atomic load per call while no
// fault is installed. Any thread.
#pragma once

#include <cstdint>

namespace platform {

// The calls a fault can be put on.
enum class SocketCall {
  kCreate,
  kSetOption,
  kBind,
  kGetLocalAddress,
  kListen,
  kConnect,
  kAccept,
  kSend,
  kSendTo,
  kRecv,
  kRecvFrom,
  kEventSelect,  // registering a socket's events with a loop
  kEnumEvents,   // reading a socket's recorded events
  kWait,         // a loop's wait for events
};

// While it lives, the next `count` calls of `call` (on descriptor `fd`, or on any descriptor
// when fd is -1) fail with `err`, as if the system had returned it. Faults are looked at in the
// order they were installed; the first that matches serves the call.
class ScopedSocketFault {
 public:
  static constexpr uint32_t kEveryCall = UINT32_MAX;

  ScopedSocketFault(SocketCall call, int err, uint32_t count = kEveryCall, int fd = -1);
  ~ScopedSocketFault();
  ScopedSocketFault(const ScopedSocketFault&) = delete;
  ScopedSocketFault& operator=(const ScopedSocketFault&) = delete;

  // How many calls this fault has failed so far.
  uint32_t Hits() const;

 private:
  friend int TakeSocketFault(SocketCall call, int fd) noexcept;

  const SocketCall _call;
  const int _err;
  const int _fd;
  uint32_t _remaining;  // under the fault table's mutex
  uint32_t _hits = 0;
};

// The errno value with which this call is to fail, or 0 to make it. Called by the socket layer
// before each system call.
int TakeSocketFault(SocketCall call, int fd) noexcept;

}  // namespace platform
