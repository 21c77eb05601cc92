#pragma once
// Several socket service loops behind one INetManager: each new socket goes to the child loop
// with the smallest load, so the sockets' work spreads over several service threads. A listening
// socket on a child asks its loop's owner, this manager, where to put accepted connections.
// Start and Stop belong to one controlling thread; sockets may be created from any thread (two
// creations at once may choose the same child).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/loop/net_manager_interface.h"

class IDebugLog;

namespace Network {

class INetManagerImpl;

class INetManagerMulti : public INetManager {
 public:
  // The least-loaded child (the earliest on equal loads), or null without children.
  virtual INetManagerImpl* GetLeastLoadedManager() const = 0;
  // `n` sockets, all on the child that was least loaded when the first was made (one empty entry
  // when none could be made).
  virtual std::vector<std::shared_ptr<IUdpSock>> CreateUdpSocks(uint64_t n) = 0;
  virtual std::vector<std::shared_ptr<ITcpSock>> CreateTcpSocks(uint64_t n) = 0;
  virtual std::vector<std::shared_ptr<ITcpSock>> CreateTcpSecureSocks(uint64_t n) = 0;
  virtual std::vector<std::shared_ptr<ITcpListenSock>> CreateTcpListenSocks(uint64_t n) = 0;
};

class NetManagerMulti final : public INetManagerMulti {
 public:
  // max(2, threads) children "<name>:0", "<name>:1", ... each a NetManager made without autostart.
  NetManagerMulti(std::wstring_view name, bool autostart, uint32_t threads, bool postProcess);
  ~NetManagerMulti() override;

  bool Start() override;
  void Stop() override;
  bool IsRunning() const override { return _running; }
  // One socket on the least-loaded child; empty without children.
  std::shared_ptr<IUdpSock> CreateUdpSock() override;
  std::shared_ptr<ITcpSock> CreateTcpSock() override;
  std::shared_ptr<ITcpSock> CreateTcpSecureSock() override;
  std::shared_ptr<ITcpListenSock> CreateTcpListenSock() override;
  bool IsLoggingOn() const override { return _logging; }
  uint64_t GetNumSockets() const override;
  uint64_t GetLoad() const override;
  // The caller is a thread of one of the children.
  bool IsOwnThread() const override;
  INetManagerImpl* GetLeastLoadedManager() const override;
  std::vector<std::shared_ptr<IUdpSock>> CreateUdpSocks(uint64_t n) override;
  std::vector<std::shared_ptr<ITcpSock>> CreateTcpSocks(uint64_t n) override;
  std::vector<std::shared_ptr<ITcpSock>> CreateTcpSecureSocks(uint64_t n) override;
  std::vector<std::shared_ptr<ITcpListenSock>> CreateTcpListenSocks(uint64_t n) override;

  // The children, in order.
  const std::vector<std::shared_ptr<INetManagerImpl>>& GetChildren() const noexcept { return _children; }

 private:
  template <class Sock>
  std::shared_ptr<Sock> CreateOne(std::shared_ptr<Sock> (INetManager::*create)());
  template <class Sock>
  std::vector<std::shared_ptr<Sock>> CreateList(uint64_t n, std::shared_ptr<Sock> (INetManager::*create)());

  const std::shared_ptr<IDebugLog> _debugLog;
  const bool _logging;
  const std::wstring _name;
  std::vector<std::shared_ptr<INetManagerImpl>> _children;
  bool _running = false;
};

}  // namespace Network
