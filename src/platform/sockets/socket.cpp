/*
 * Wraps a socket descriptor and keeps its event selection in step with what the calls do. Most
 * operations first ask for an injected fault; a non-zero code takes the place of the system call
 * and follows the same error path. Errors end as -1, or an empty Socket, with the last error set.
 * Calls that use up or wait for readiness re-enable the matching event in the selection, which is
 * how the next notification gets armed. Close ends the selection before the descriptor.
 */
#include "platform/sockets/socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/sockets/socket_errors.h"
#include "platform/sockets/socket_faults.h"
#include "platform/sockets/socket_selection.h"
#include "platform/win32_error.h"

namespace platform {

Socket::Socket(int fd, SocketType type, bool connected)
    : _fd(fd),
      _selection(std::make_shared<SocketSelection>(fd, type, connected ? StreamState::kConnected : StreamState::kIdle)) {}

// The source is left with -1 and no selection, so its own Close does nothing and the descriptor
// has one owner.
Socket::Socket(Socket&& other) noexcept : _fd(other._fd.exchange(-1)), _selection(std::move(other._selection)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a self-move would close the socket it is meant to keep.
  if (this != &other) {
    Close();
    _fd.store(other._fd.exchange(-1));
    _selection = std::move(other._selection);
  }
  return *this;
}

int Socket::Fail(int err) noexcept {
  SetLastSocketError(err);
  return -1;
}

Socket Socket::Create(SocketType type) {
  // There is no descriptor yet, so the fault lookup gets -1.
  int err = TakeSocketFault(SocketCall::kCreate, -1);
  int fd = -1;
  if (err == 0) {
    fd = type == SocketType::kStream ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)
                                     : ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) err = errno;
  }
  if (fd < 0) {
    Fail(err);
    return Socket();
  }
  return Socket(fd, type, false);
}

int Socket::SetOption(int level, int name, const void* value, socklen_t length) noexcept {
  if (const int err = TakeSocketFault(SocketCall::kSetOption, _fd)) return Fail(err);
  if (::setsockopt(_fd, level, name, value, length) != 0) return Fail(errno);
  return 0;
}

int Socket::Bind(const sockaddr* address, socklen_t length) noexcept {
  if (const int err = TakeSocketFault(SocketCall::kBind, _fd)) return Fail(err);
  if (::bind(_fd, address, length) != 0) return Fail(errno);
  return 0;
}

int Socket::GetLocalAddress(sockaddr_in* address) const noexcept {
  if (const int err = TakeSocketFault(SocketCall::kGetLocalAddress, _fd)) return Fail(err);
  socklen_t length = sizeof(*address);
  if (::getsockname(_fd, reinterpret_cast<sockaddr*>(address), &length) != 0) return Fail(errno);
  return 0;
}

int Socket::Listen(int backlog) noexcept {
  if (const int err = TakeSocketFault(SocketCall::kListen, _fd)) return Fail(err);
  if (::listen(_fd, backlog) != 0) return Fail(errno);
  // Set only once the kernel has accepted the call; a failed listen leaves the state unchanged.
  if (_selection) _selection->SetState(StreamState::kListening);
  return 0;
}

// Returns 0 for an immediate connection and -1 otherwise. The last error separates an attempt
// still under way, which is reported through the selection, from one that failed.
int Socket::Connect(const sockaddr* address, socklen_t length) noexcept {
  int err = TakeSocketFault(SocketCall::kConnect, _fd);
  if (err == 0) {
    if (::connect(_fd, address, length) == 0) {
      if (_selection) _selection->SetState(StreamState::kConnected);
      return 0;
    }
    err = errno;
  }
  // Interrupted or not: the connection goes on in the background and reports its outcome.
  if (err == EINPROGRESS || err == EINTR || err == EAGAIN) {
    if (_selection) _selection->SetState(StreamState::kConnecting);
    // Gives one code for all three errno values, so callers need a single test for "not finished
    // yet".
    SetLastError(kSocketErrorWouldBlock);
    return -1;
  }
  if (_selection) _selection->SetState(StreamState::kFailed);
  return Fail(err);
}

// Takes one waiting connection and returns it as a connected stream socket with a selection of its
// own. The listener's accept event is re-armed after success and after ordinary errors alike, so
// an error such as EAGAIN does not silence later connections.
Socket Socket::Accept(sockaddr_in* peer) noexcept {
  int err = TakeSocketFault(SocketCall::kAccept, _fd);
  int fd = -1;
  if (err == 0) {
    socklen_t length = sizeof(sockaddr_in);
    do {
      // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both
      // flags are requested here. A null peer needs a null length as well.
      fd = ::accept4(_fd, reinterpret_cast<sockaddr*>(peer), peer != nullptr ? &length : nullptr,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) err = errno;
  }
  if (_selection) {
    // Out of descriptors the waiting connection stays ready: accepting again at once would spin.
    if (err == EMFILE || err == ENFILE) {
      _selection->PauseAccept();
    } else {
      _selection->Reenable(kEventAccept);
    }
  }
  if (fd < 0) {
    Fail(err);
    return Socket();
  }
  return Socket(fd, SocketType::kStream, true);
}

// May send less than asked, and the caller has to send the rest. The write event is re-armed only
// on EAGAIN, when the send buffer is full and there is room to wait for.
ssize_t Socket::Send(const void* data, size_t size) noexcept {
  int err = TakeSocketFault(SocketCall::kSend, _fd);
  if (err == 0) {
    // A test can cap the size here: with a limit of 10, a send of 100 bytes passes at most 10 to
    // the kernel.
    size = std::min(size, TakeSendLimit(_fd));
    ssize_t sent;
    do {
      // MSG_NOSIGNAL makes a connection closed by the peer an EPIPE error instead of a SIGPIPE,
      // which by default ends the process.
      sent = ::send(_fd, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) return sent;
    err = errno;
  }
  if (err == EAGAIN && _selection) _selection->Reenable(kEventWrite);
  return Fail(err);
}

// Sends several buffers in one call, with the same short-send and re-arming rules as Send.
ssize_t Socket::SendParts(const iovec* parts, size_t count) noexcept {
  // Checked first because the array for cut buffers below holds exactly kMaxSendParts entries.
  if (count > kMaxSendParts) return Fail(EINVAL);
  int err = TakeSocketFault(SocketCall::kSend, _fd);
  if (err == 0) {
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(parts);
    message.msg_iovlen = count;
    iovec limited[kMaxSendParts];
    size_t left = TakeSendLimit(_fd);
    if (left != SIZE_MAX) {
      // A short write for a test: the buffers cut after `left` bytes.
      size_t kept = 0;
      // With parts of 4, 6 and 5 bytes and a limit of 7, the first stays whole, the second is cut
      // to 3 and the third is left out, so `kept` is 2. The caller's array is not changed.
      for (; kept < count && left != 0; ++kept) {
        limited[kept] = parts[kept];
        limited[kept].iov_len = std::min(limited[kept].iov_len, left);
        left -= limited[kept].iov_len;
      }
      message.msg_iov = limited;
      message.msg_iovlen = kept;
    }
    ssize_t sent;
    do {
      sent = ::sendmsg(_fd, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) return sent;
    err = errno;
  }
  if (err == EAGAIN && _selection) _selection->Reenable(kEventWrite);
  return Fail(err);
}

// No send limit applies here, as a datagram goes out whole or not at all.
ssize_t Socket::SendTo(const void* data, size_t size, const sockaddr* to, socklen_t length) noexcept {
  int err = TakeSocketFault(SocketCall::kSendTo, _fd);
  if (err == 0) {
    ssize_t sent;
    do {
      sent = ::sendto(_fd, data, size, MSG_NOSIGNAL, to, length);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) return sent;
    err = errno;
  }
  if (err == EAGAIN && _selection) _selection->Reenable(kEventWrite);
  return Fail(err);
}

// On a stream, 0 means that the peer has finished sending; it is returned as a result, not as an
// error.
ssize_t Socket::Recv(void* buffer, size_t size) noexcept {
  int err = TakeSocketFault(SocketCall::kRecv, _fd);
  ssize_t received = -1;
  if (err == 0) {
    do {
      received = ::recv(_fd, buffer, size, 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) err = errno;
  }
  // Re-armed whatever the outcome, so data left in the socket can raise the next read event. Fail
  // comes afterwards, which makes its last error the final one.
  if (_selection) _selection->Reenable(kEventRead);
  if (received < 0) return Fail(err);
  return received;
}

ssize_t Socket::RecvFrom(void* buffer, size_t size, sockaddr_in* sender) noexcept {
  int err = TakeSocketFault(SocketCall::kRecvFrom, _fd);
  ssize_t received = -1;
  if (err == 0) {
    socklen_t length = sizeof(sockaddr_in);
    do {
      // With MSG_TRUNC the result is the datagram's real length, so a cut one is seen.
      received = ::recvfrom(_fd, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(sender),
                            sender != nullptr ? &length : nullptr);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
      // A datagram of 800 bytes read into 512 gives 800 here and is reported as EMSGSIZE. The
      // buffer then holds the first 512 bytes, and the rest of that datagram is lost.
      err = errno;
    } else if (static_cast<size_t>(received) > size) {
      err = EMSGSIZE;
      received = -1;
    }
  }
  if (_selection) _selection->Reenable(kEventRead);
  if (received < 0) return Fail(err);
  return received;
}

// Ends one or both directions but keeps the descriptor and the selection; Close is still needed.
int Socket::Shutdown(int how) noexcept {
  if (::shutdown(_fd, how) != 0) return Fail(errno);
  return 0;
}

// Can be called repeatedly, since a descriptor of -1 returns at once.
void Socket::Close() noexcept {
  if (_fd.load() < 0) return;
  // Must come before the descriptor is closed: the kernel may hand the freed number to the next
  // socket or file, and the selection would then refer to that one.
  if (_selection) _selection->Close();
  ::close(_fd.exchange(-1));
  _selection.reset();
}

}  // namespace platform
