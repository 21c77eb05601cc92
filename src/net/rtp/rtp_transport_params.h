#pragma once
// Where one direction of an RTP stream goes to or comes from: up to two UDP addresses, or a
// named packet pipe that carries the packets inside a server's control link. A plain value.

#include <cstdint>
#include <string>
#include <string_view>

#include "net/sock_addr.h"

namespace Network {

class PacketPipeManager;

struct RtpTransportParams {
  SockAddr Address1;            // unset by default
  SockAddr Address2;            // unset by default
  bool SyncSend = true;         // send mode of the sender's UDP sockets (true: on the caller's thread)
  int32_t SendQueueLength = 100;  // queue length of those sockets
  bool UseTcp = false;          // true: packet-pipe mode
  PacketPipeManager* PipeManager = nullptr;  // owner of the pipe; not owned here
  std::wstring PipeName;
  int32_t RecvDelay = 5;        // the receive stretch buffer's target fill, ms
  int32_t RecvDelayMax = 9;     // that buffer's size, ms

  // UDP mode: each address from its text and the port (an empty or unresolvable text leaves it
  // unset); clears UseTcp and the manager, keeps the pipe name and the other fields.
  void SetUdp(std::wstring_view address1Text, std::wstring_view address2Text, int port);
  // Packet-pipe mode: both addresses unset, UseTcp set, the manager and the pipe name taken.
  void SetPipe(PacketPipeManager* pipeManager, std::wstring pipeName);
  // Pipe mode: a manager and a pipe name; UDP mode: at least one address set (ports not examined).
  bool IsValid() const noexcept;

  // Addresses, delays, UseTcp, pipe name and manager equal; SyncSend and SendQueueLength take
  // no part.
  bool operator==(const RtpTransportParams& other) const noexcept;
};

}  // namespace Network
