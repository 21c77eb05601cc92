// The socket layer's error codes as callers test and print them: errno values of the socket
// calls are mapped once, here, onto the socket error numbers the service was designed around,
// and each has a message text for FormatSystemError. Thread-safe.
#pragma once

#include <cstdint>

namespace platform {

enum SocketErrorCode : uint32_t {
  kSocketErrorInterrupted = 10004,
  kSocketErrorBadHandle = 10009,
  kSocketErrorAccessDenied = 10013,
  kSocketErrorBadAddress = 10014,
  kSocketErrorInvalidArgument = 10022,
  kSocketErrorTooManyOpenSockets = 10024,
  kSocketErrorWouldBlock = 10035,
  kSocketErrorInProgress = 10036,
  kSocketErrorAlready = 10037,
  kSocketErrorNotSocket = 10038,
  kSocketErrorDestinationRequired = 10039,
  kSocketErrorMessageTooLong = 10040,
  kSocketErrorProtocolType = 10041,
  kSocketErrorProtocolOption = 10042,
  kSocketErrorProtocolNotSupported = 10043,
  kSocketErrorOperationNotSupported = 10045,
  kSocketErrorFamilyNotSupported = 10047,
  kSocketErrorAddressInUse = 10048,
  kSocketErrorAddressNotAvailable = 10049,
  kSocketErrorNetworkDown = 10050,
  kSocketErrorNetworkUnreachable = 10051,
  kSocketErrorNetworkReset = 10052,
  kSocketErrorConnectionAborted = 10053,
  kSocketErrorConnectionReset = 10054,
  kSocketErrorNoBuffers = 10055,
  kSocketErrorAlreadyConnected = 10056,
  kSocketErrorNotConnected = 10057,
  kSocketErrorShutdown = 10058,
  kSocketErrorTimedOut = 10060,
  kSocketErrorConnectionRefused = 10061,
  kSocketErrorHostDown = 10064,
  kSocketErrorHostUnreachable = 10065,
};

// The socket error code of an errno value from a socket call (0 for 0). Values with no socket
// meaning fall back to the general system error mapping.
uint32_t SocketErrorFromErrno(int err) noexcept;

// Sets the calling thread's last error from a socket call's errno value; returns the code.
uint32_t SetLastSocketError(int err) noexcept;

// The message text of a socket error code, ending in CR LF as system messages do; null for
// any other code.
const wchar_t* SocketErrorMessage(uint32_t code) noexcept;

}  // namespace platform
