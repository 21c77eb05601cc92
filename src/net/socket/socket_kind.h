#pragma once
// What kind of socket a BaseSock is, and the event bits its loop dispatches to it, with the
// names its event log lines print.

#include <cstdint>
#include <string>

class FixedText;

namespace Network {

// The answer of BaseSock::GetKind.
enum SocketKind : int32_t {
  kSocketKindNone = 0,
  kSocketKindUdp = 1,
  kSocketKindTcp = 3,
  kSocketKindTls = 4,  // TCP with TLS
  kSocketKindTcpListen = 5,
};

// The event bits of GetEventMask and HandleSocketEvents.
enum SocketEventBits : uint32_t {
  kSockEventIdle = 0x0001,     // the loop found queued output (HasDataToSend)
  kSockEventRead = 0x0002,
  kSockEventWrite = 0x0004,
  kSockEventOob = 0x0008,
  kSockEventClose = 0x0010,    // the peer closed, or a connect failed
  kSockEventAccept = 0x0020,
  kSockEventConnect = 0x0040,  // a connect completed
  kSockEventSockErr = 0x8000,  // a broken connection; never set by the loop
};

// The names of the set bits in log order ("IDLE FD_ACCEPT FD_READ FD_WRITE FD_CONNECT FD_CLOSE
// FD_OOB SOCK_ERR"), each followed by one blank; empty for no bits.
std::wstring SocketEventNames(uint32_t events);
// The same names appended to a line in fixed storage: for the socket threads, allocates nothing.
void AppendSocketEventNames(FixedText& out, uint32_t events) noexcept;

}  // namespace Network
