// The socket layer's test seam: a test makes chosen socket calls fail with an errno value of its
// choice (EAGAIN, EMSGSIZE, ECONNRESET, EMFILE ...) without the call reaching the system, or makes
// stream sends take only part of their bytes, so error paths and short writes run on real
// sockets over loopback. Costs an atomic load per call (two for a stream send) while nothing is
// installed. Any thread.
#pragma once

#include <cstddef>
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

// While it lives, the next `count` stream sends (Socket::Send and Socket::SendParts) on
// descriptor `fd` (on any descriptor when fd is -1) hand the system at most `limit` bytes (at
// least 1), as a send the system took only in part: a short write at the byte of the test's
// choice. Limits are looked at in the order they were installed, and before them the faults
// above: a send that a fault fails takes no limit.
class ScopedShortSend {
 public:
  ScopedShortSend(size_t limit, uint32_t count, int fd = -1);
  ~ScopedShortSend();
  ScopedShortSend(const ScopedShortSend&) = delete;
  ScopedShortSend& operator=(const ScopedShortSend&) = delete;

  // How many sends this limit has cut short or bounded so far.
  uint32_t Hits() const;

 private:
  friend size_t TakeSendLimit(int fd) noexcept;

  const size_t _limit;
  const int _fd;
  uint32_t _remaining;  // under the fault table's mutex
  uint32_t _hits = 0;
};

// The most bytes this stream send may hand the system: SIZE_MAX without a limit. Called by the
// socket layer before each stream send that no fault failed.
size_t TakeSendLimit(int fd) noexcept;

}  // namespace platform
