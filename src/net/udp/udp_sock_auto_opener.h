#pragma once
// The process-wide opener of self-reopening UDP sockets: one thread that tries every socket left
// with it once every 5 seconds until its open succeeds, the socket is closed or it is gone. Made
// on first need; a static user keeps it until the program exits.

#include <memory>

namespace Network {

class UdpSockAuto;

class IUdpSockAutoOpener {
 public:
  virtual ~IUdpSockAutoOpener() = default;
  // Keeps a weak reference; the socket is tried at the opener's next pass, at most 5 s later.
  virtual void AddSocket(const std::shared_ptr<UdpSockAuto>& socket) = 0;
};

// Leaves the socket with the process's opener, making the opener when there is none.
void LeaveWithUdpSockAutoOpener(const std::shared_ptr<UdpSockAuto>& socket);

}  // namespace Network
