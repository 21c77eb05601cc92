// A socket of the platform's socket layer: an IPv4 TCP or UDP descriptor with the calls the
// service makes on it. Beside making the system call, each call keeps the socket's event
// selection (socket_event_set.h) as the event selection the service was designed around expects:
// a receive re-enables READ, an accept re-enables ACCEPT, a send that would block re-enables
// WRITE. Every send passes MSG_NOSIGNAL, so a vanished peer is an error and never a signal.
//
// A failed call returns -1 (or an invalid socket) and sets the calling thread's last error
// (platform::GetLastError) to the socket error code (socket_errors.h). Calls may come from any
// thread; the owner serialises Close against the others.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {

class SocketSelection;

enum class SocketType { kStream, kDatagram };

// The events a loop can select on a socket and read back from it.
enum NetworkEventBits : uint32_t {
  kEventRead = 0x01,
  kEventWrite = 0x02,
  kEventOob = 0x04,
  kEventAccept = 0x08,
  kEventConnect = 0x10,
  kEventClose = 0x20,
};

// The events recorded on a socket since its loop last read them. A connect that failed is
// kEventConnect with a non-zero connectError; an abortive close carries closeError.
struct NetworkEvents {
  uint32_t events = 0;
  uint32_t connectError = 0;  // socket error code, 0 = connected
  uint32_t closeError = 0;    // socket error code, 0 = orderly close
};

class Socket {
 public:
  Socket() noexcept = default;
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // A new blocking, close-on-exec IPv4 socket: TCP for kStream, UDP for kDatagram. Invalid, with
  // the last error set, when the system refuses.
  static Socket Create(SocketType type);

  // Read without the owner's lock by threads that only test or print it.
  bool IsValid() const noexcept { return Fd() >= 0; }
  // The descriptor, -1 when not open.
  int Fd() const noexcept { return _fd.load(std::memory_order_relaxed); }

  int SetOption(int level, int name, const void* value, socklen_t length) noexcept;
  int SetIntOption(int level, int name, int value) noexcept { return SetOption(level, name, &value, sizeof(value)); }
  int Bind(const sockaddr* address, socklen_t length) noexcept;
  // The address the socket is bound to, with the port the system gave a bind to port 0.
  int GetLocalAddress(sockaddr_in* address) const noexcept;
  int Listen(int backlog) noexcept;
  // 0 when connected at once. A connect still in progress fails with kSocketErrorWouldBlock;
  // its outcome arrives as kEventConnect.
  int Connect(const sockaddr* address, socklen_t length) noexcept;
  // The next waiting connection, non-blocking and close-on-exec, with its peer in `peer`; invalid
  // with the last error set when none can be taken. When descriptors have run out, the
  // listener's ACCEPT stays off for a short pause instead of firing again at once.
  Socket Accept(sockaddr_in* peer) noexcept;
  ssize_t Send(const void* data, size_t size) noexcept;
  // The most buffers one SendParts takes.
  static constexpr size_t kMaxSendParts = 64;
  // The `count` buffers sent in order as one write (sendmsg), so that on a stream what is queued
  // as several packets (a frame's header and its payload) leaves in one segment where it fits.
  // Returns the bytes taken, which may end inside any buffer, as Send does; more than
  // kMaxSendParts buffers fail with EINVAL. Faults are those of kSend.
  ssize_t SendParts(const iovec* parts, size_t count) noexcept;
  ssize_t SendTo(const void* data, size_t size, const sockaddr* to, socklen_t length) noexcept;
  ssize_t Recv(void* buffer, size_t size) noexcept;
  // One datagram with its sender. A datagram longer than `size` is consumed and fails with
  // kSocketErrorMessageTooLong, so no truncated datagram is ever returned.
  ssize_t RecvFrom(void* buffer, size_t size, sockaddr_in* sender) noexcept;
  int Shutdown(int how) noexcept;
  // Leaves the loop's event selection, then closes the descriptor. Nothing when not open.
  void Close() noexcept;

 private:
  friend class SocketEventSet;

  Socket(int fd, SocketType type, bool connected);
  // Applies a failed call's errno (the real one or an injected one); returns -1.
  static int Fail(int err) noexcept;

  std::atomic<int> _fd{-1};
  std::shared_ptr<SocketSelection> _selection;  // set while open
};

}  // namespace platform
