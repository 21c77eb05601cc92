#pragma once
// A socket for loop tests: a BaseSock over a real loopback descriptor that records every dispatch
// it gets (events and time) and every owner notice, and reads nothing unless asked to, so a test
// sees exactly what the loop hands a socket.

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/loop/net_manager_impl_interface.h"
#include "net/sock_addr.h"
#include "net/socket/base_sock.h"

namespace net_test {

class TestSock final : public Network::BaseSock, public std::enable_shared_from_this<TestSock> {
 public:
  struct Dispatch {
    uint32_t events;
    std::chrono::steady_clock::time_point at;
  };

  TestSock(Network::INetManagerImpl* loop, uint32_t eventMask, int32_t kind);
  ~TestSock() override;

  // A socket made and put into service as the loop's create operations do.
  static std::shared_ptr<TestSock> Make(Network::INetManagerImpl& loop, uint32_t eventMask,
                                        int32_t kind = Network::kSocketKindUdp);

  std::shared_ptr<Network::BaseSock> GetSharedPtr() override { return shared_from_this(); }
  void Close() override { CloseSocketHandle(); }
  int32_t GetKind() const override { return _kind; }
  uint32_t GetEventMask() const override { return _eventMask; }
  bool HandleSocketEvents(uint32_t events) override;
  bool HasDataToSend() const override { return _dataToSend; }
  bool IsConnecting() const override { return _connecting; }
  uint32_t GetLoadWeight() const override { return _loadWeight; }
  void OnTlsTimeout() override;
  void NotifyOwnerError(ErrInfo error) override;
  void NotifyOwnerClose(ErrInfo error) override;

  // A fresh descriptor of `type`, set under the socket's mutex; not yet registered with the loop.
  void CreateDescriptor(platform::SocketType type);
  // A UDP descriptor bound to 127.0.0.1 on a free port, registered with the loop.
  bool OpenUdp();
  // A TCP descriptor registered with the loop, then connected (non-blocking) to `peer`.
  bool ConnectTcp(const sockaddr_in& peer);
  uint16_t LocalPort() const;

  void SetLoadWeight(uint32_t weight) { _loadWeight = weight; }
  void SetConnecting(bool connecting) { _connecting = connecting; }
  // Called on the service thread with each dispatched mask (after it is recorded).
  void SetHandler(std::function<void(TestSock&, uint32_t)> handler) { _handler = std::move(handler); }

  std::vector<Dispatch> Dispatches() const;
  // Dispatches whose mask has all of `bits`; with 0, every dispatch.
  size_t Count(uint32_t bits) const;
  size_t TlsTimeouts() const;
  std::vector<std::wstring> OwnerErrors() const;
  // Waits until Count(bits) reaches `count`.
  bool WaitFor(uint32_t bits, size_t count, std::chrono::milliseconds timeout) const;

 private:
  const uint32_t _eventMask;
  const int32_t _kind;
  uint32_t _loadWeight = 1000;
  bool _connecting = false;
  bool _dataToSend = false;
  std::function<void(TestSock&, uint32_t)> _handler;

  mutable std::mutex _mutex;
  mutable std::condition_variable _changed;
  std::vector<Dispatch> _dispatches;
  std::vector<std::wstring> _ownerErrors;
  size_t _tlsTimeouts = 0;
};

// A TCP listener on 127.0.0.1 (any free port) that the kernel completes connections for; it
// accepts nothing itself.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 4096);
  const sockaddr_in& Address() const { return _address; }
  // Takes the next completed connection (blocking); -1 when there is none.
  int AcceptOne();

 private:
  platform::Socket _socket;
  sockaddr_in _address{};
};

// The local address a socket is bound to (with the port the system chose for port 0).
Network::SockAddr BoundAddress(const Network::BaseSock& socket);

// 127.0.0.1 on a port where nothing listens (so a connect is refused).
sockaddr_in RefusingAddress();

// Processor time the thread of kernel id `tid` has used so far.
std::chrono::nanoseconds ThreadCpuTime(uint32_t tid);

}  // namespace net_test
