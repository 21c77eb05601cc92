#pragma once
// A socket service loop as its users see it: they start and stop it and create UDP, TCP, TLS and
// listening sockets on it; the loop runs every handler of those sockets, and every owner
// callback made from one, on its own service thread. Any thread may call these operations.

#include <cstdint>
#include <memory>
#include <string_view>

namespace Network {

class IUdpSock;
class ITcpSock;
class ITcpListenSock;

class INetManager {
 public:
  INetManager() = default;
  INetManager(const INetManager&) = delete;
  INetManager& operator=(const INetManager&) = delete;
  virtual ~INetManager() = default;

  // Starts the service thread, and the post-processing thread when the loop was made with one.
  // True when the loop runs afterwards (at once when it already ran); false when its event set
  // could not be made.
  virtual bool Start() = 0;
  // Stops and joins the loop's threads; the service thread closes every socket in its table on
  // its way out. Nothing when not running. Refused, with a log line, on the loop's own threads.
  virtual void Stop() = 0;
  virtual bool IsRunning() const = 0;

  // A new socket bound to this loop and in its table, not open yet.
  virtual std::shared_ptr<IUdpSock> CreateUdpSock() = 0;
  virtual std::shared_ptr<ITcpSock> CreateTcpSock() = 0;
  // A TLS client socket.
  virtual std::shared_ptr<ITcpSock> CreateTcpSecureSock() = 0;
  virtual std::shared_ptr<ITcpListenSock> CreateTcpListenSock() = 0;

  // The loop's verbose logging switch, fixed when it was made; sockets copy it.
  virtual bool IsLoggingOn() const = 0;
  // The sockets in the loop's table.
  virtual uint64_t GetNumSockets() const = 0;
  // The sum of the load weights of the sockets in the table, read without a lock.
  virtual uint64_t GetLoad() const = 0;
  // The caller is one of the loop's own threads (service or post-processing), on which socket
  // callbacks run: a caller that would block until a callback comes must not wait there.
  virtual bool IsOwnThread() const = 0;

  // A loop named `name`: with more than one thread a multi-loop manager of that many loops,
  // otherwise one loop. Started at once when `autostart` is set. With `postProcess` receive
  // callbacks run on a post-processing thread of each loop. The caller owns it.
  static std::unique_ptr<INetManager> Create(std::wstring_view name, bool autostart, uint32_t threads,
                                             bool postProcess);
};

}  // namespace Network
