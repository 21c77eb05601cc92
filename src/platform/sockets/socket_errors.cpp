/*
 * Translates errno values into socket error codes, and those codes into message texts, by scanning
 * one constant table. SetLastSocketError builds on the first translation and stores its result as
 * the calling thread's last error. The two directions share the table rows, so a code and its text
 * cannot drift apart. The table is constant and nothing else is kept between calls, so the lookups
 * need no lock.
 */
#include "platform/sockets/socket_errors.h"

#include <cerrno>

#include "platform/win32_error.h"

namespace platform {
namespace {

// Both lookups stop at the first matching row, so `err` and `code` must each be unique in the
// table; a second row with the same value would never be reached from that side.
struct SocketErrorRow {
  int err;
  uint32_t code;
  // Points at a string literal, so the pointer SocketErrorMessage hands out stays valid for the
  // life of the program and is not to be freed.
  const wchar_t* text;
};

// One row per socket error: the errno value it stands for, its code and its message.
constexpr SocketErrorRow kSocketErrors[] = {
    {EINTR, kSocketErrorInterrupted, L"A blocking socket call was interrupted.\r\n"},
    {EBADF, kSocketErrorBadHandle, L"The socket handle is not valid.\r\n"},
    {EACCES, kSocketErrorAccessDenied, L"Access to the socket was denied by its permissions.\r\n"},
    {EFAULT, kSocketErrorBadAddress, L"A socket call was given an invalid pointer.\r\n"},
    {EINVAL, kSocketErrorInvalidArgument, L"A socket call was given an invalid argument.\r\n"},
    {EMFILE, kSocketErrorTooManyOpenSockets, L"Too many open sockets.\r\n"},
    {EWOULDBLOCK, kSocketErrorWouldBlock, L"A non-blocking socket operation could not be completed immediately.\r\n"},
    {EINPROGRESS, kSocketErrorInProgress, L"A non-blocking socket operation is now in progress.\r\n"},
    {EALREADY, kSocketErrorAlready, L"An operation is already in progress on this non-blocking socket.\r\n"},
    {ENOTSOCK, kSocketErrorNotSocket, L"The handle is not a socket.\r\n"},
    {EDESTADDRREQ, kSocketErrorDestinationRequired, L"A destination address is required.\r\n"},
    {EMSGSIZE, kSocketErrorMessageTooLong, L"A datagram was larger than the buffer given to receive it, or than a datagram can be.\r\n"},
    {EPROTOTYPE, kSocketErrorProtocolType, L"The protocol does not support this socket type.\r\n"},
    {ENOPROTOOPT, kSocketErrorProtocolOption, L"The socket option is not known or not supported.\r\n"},
    {EPROTONOSUPPORT, kSocketErrorProtocolNotSupported, L"The protocol is not supported.\r\n"},
    {EOPNOTSUPP, kSocketErrorOperationNotSupported, L"The operation is not supported on this socket.\r\n"},
    {EAFNOSUPPORT, kSocketErrorFamilyNotSupported, L"The address family is not supported.\r\n"},
    {EADDRINUSE, kSocketErrorAddressInUse, L"The socket address is already in use.\r\n"},
    {EADDRNOTAVAIL, kSocketErrorAddressNotAvailable, L"The requested address is not valid on this machine.\r\n"},
    {ENETDOWN, kSocketErrorNetworkDown, L"The network is down.\r\n"},
    {ENETUNREACH, kSocketErrorNetworkUnreachable, L"The network cannot be reached.\r\n"},
    {ENETRESET, kSocketErrorNetworkReset, L"The connection was dropped by a network reset.\r\n"},
    {ECONNABORTED, kSocketErrorConnectionAborted, L"The connection was aborted on this machine.\r\n"},
    {ECONNRESET, kSocketErrorConnectionReset, L"The connection was reset by the peer.\r\n"},
    {ENOBUFS, kSocketErrorNoBuffers, L"No buffer space is left for the socket operation.\r\n"},
    {EISCONN, kSocketErrorAlreadyConnected, L"The socket is already connected.\r\n"},
    {ENOTCONN, kSocketErrorNotConnected, L"The socket is not connected.\r\n"},
    {EPIPE, kSocketErrorShutdown, L"The connection has been shut down for sending.\r\n"},
    {ETIMEDOUT, kSocketErrorTimedOut, L"The connection attempt timed out.\r\n"},
    {ECONNREFUSED, kSocketErrorConnectionRefused, L"The connection was refused by the peer.\r\n"},
    {EHOSTDOWN, kSocketErrorHostDown, L"The peer host is down.\r\n"},
    {EHOSTUNREACH, kSocketErrorHostUnreachable, L"The peer host cannot be reached.\r\n"},
};

}  // namespace

// Special cases come first, then the table, then the general mapping. ECONNRESET, for example,
// finds its row and gives 10054, while ENFILE has no row and gives 10024, the code EMFILE has.
uint32_t SocketErrorFromErrno(int err) noexcept {
  if (err == 0) return kErrorSuccess;
  // Descriptors running out system-wide reads as the process limit.
  if (err == ENFILE) return kSocketErrorTooManyOpenSockets;
  // Handled here and not as a row because it shares its code with ENOBUFS: two rows with code
  // 10055 would leave the message lookup with one text it could never return.
  if (err == ENOMEM) return kSocketErrorNoBuffers;
  for (const SocketErrorRow& row : kSocketErrors) {
    if (row.err == err) return row.code;
  }
  // Reached by errno values without a row, such as ENOENT. A code from this mapping need not have
  // a text in the table above.
  return Win32ErrorFromErrno(err);
}

// The errno value is a parameter, so the caller captures it before a later library call can
// overwrite it. Passing 0 stores kErrorSuccess and so replaces an earlier error.
uint32_t SetLastSocketError(int err) noexcept {
  const uint32_t code = SocketErrorFromErrno(err);
  SetLastError(code);
  return code;
}

// The reverse lookup, keyed by code: 10035 finds the EWOULDBLOCK row and returns its text.
const wchar_t* SocketErrorMessage(uint32_t code) noexcept {
  for (const SocketErrorRow& row : kSocketErrors) {
    if (row.code == code) return row.text;
  }
  // The success code has no row either, so callers must be ready for null there as well.
  return nullptr;
}

}  // namespace platform
