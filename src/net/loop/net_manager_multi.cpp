/*
 * Fans start and stop out to the child loops built in the constructor, adds up their socket counts
 * and loads, and places new sockets by load. Each create call picks a child through
 * GetLeastLoadedManager and then runs that child's own create operation, so this manager keeps no
 * sockets itself. The child list is filled before any start and cleared only in the destructor, so
 * its readers take no lock.
 */
#include "net/loop/net_manager_multi.h"

#include <algorithm>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "net/loop/net_manager.h"
#include "net/tcp/tcp_listen_sock_interface.h"
#include "net/tcp/tcp_sock_interface.h"
#include "net/udp/udp_sock_interface.h"

namespace Network {

NetManagerMulti::NetManagerMulti(std::wstring_view name, bool autostart, uint32_t threads, bool postProcess)
    : _debugLog(GetEnvironmentDebugLog()),
      _logging(_debugLog && _debugLog->GetLoggingLevel() >= 4 && _debugLog->IsLogEnabled(L"NetManager")),
      _name(name) {
  LogWrite(_debugLog, 0,
           FormatWString(L"NetManagerMulti \"%ls\" created; logging is %ls", _name.c_str(), _logging ? L"ON" : L"OFF"));
  // A count below two is raised: threads = 1 gives 2 children, threads = 5 gives 5.
  const uint32_t count = std::max<uint32_t>(2, threads);
  for (uint32_t i = 0; i < count; ++i) {
    auto child = std::make_shared<NetManager>(_name + L":" + std::to_wstring(i), false, postProcess);
    // The child keeps a bare pointer and does not own this manager; it is set before the child's
    // threads start.
    child->SetOwnerManager(this);
    _children.push_back(std::move(child));
  }
  // Comes last because Start walks _children, which must be complete by then.
  if (autostart) Start();
}

NetManagerMulti::~NetManagerMulti() {
  // Joins the children's threads while _children still holds the loops they run on.
  Stop();
  _children.clear();
  LogWrite(_debugLog, 0, FormatWString(L"NetManagerMulti \"%ls\" destroyed", _name.c_str()));
}

bool NetManagerMulti::Start() {
  if (_running) return true;
  for (const std::shared_ptr<INetManagerImpl>& child : _children) child->Start();
  _running = true;
  return true;
}

void NetManagerMulti::Stop() {
  if (!_running) return;
  for (const std::shared_ptr<INetManagerImpl>& child : _children) child->Stop();
  _running = false;
}

uint64_t NetManagerMulti::GetNumSockets() const {
  uint64_t sum = 0;
  for (const std::shared_ptr<INetManagerImpl>& child : _children) sum += child->GetNumSockets();
  return sum;
}

bool NetManagerMulti::IsOwnThread() const {
  for (const std::shared_ptr<INetManagerImpl>& child : _children) {
    if (child->IsOwnThread()) return true;
  }
  return false;
}

// The children are read one after another, so the sum may mix loads of slightly different moments.
uint64_t NetManagerMulti::GetLoad() const {
  uint64_t sum = 0;
  for (const std::shared_ptr<INetManagerImpl>& child : _children) sum += child->GetLoad();
  return sum;
}

// The strict comparison keeps the earliest child on a tie: loads 5, 3, 3 choose the second.
// Nothing reserves the choice, so the loads may have changed by the time the caller uses it.
INetManagerImpl* NetManagerMulti::GetLeastLoadedManager() const {
  INetManagerImpl* chosen = nullptr;
  uint64_t chosenLoad = 0;
  for (const std::shared_ptr<INetManagerImpl>& child : _children) {
    if (!child) continue;
    const uint64_t load = child->GetLoad();
    if (chosen == nullptr || load < chosenLoad) {
      chosen = child.get();
      chosenLoad = load;
    }
  }
  return chosen;
}

template <class Sock>
std::shared_ptr<Sock> NetManagerMulti::CreateOne(std::shared_ptr<Sock> (INetManager::*create)()) {
  INetManagerImpl* child = GetLeastLoadedManager();
  return child != nullptr ? (child->*create)() : nullptr;
}

// Chooses the child once, so the sockets of one call share a loop even when they make it the
// busiest.
template <class Sock>
std::vector<std::shared_ptr<Sock>> NetManagerMulti::CreateList(uint64_t n,
                                                               std::shared_ptr<Sock> (INetManager::*create)()) {
  std::vector<std::shared_ptr<Sock>> sockets;
  if (n == 0) return sockets;
  INetManagerImpl* child = GetLeastLoadedManager();
  sockets.push_back(child != nullptr ? (child->*create)() : nullptr);
  // A null first entry ends the list at length 1 and also keeps the loop below from calling
  // through a null child.
  if (!sockets.front()) return sockets;
  for (uint64_t i = 1; i < n; ++i) sockets.push_back((child->*create)());
  return sockets;
}

std::shared_ptr<IUdpSock> NetManagerMulti::CreateUdpSock() { return CreateOne(&INetManager::CreateUdpSock); }

std::shared_ptr<ITcpSock> NetManagerMulti::CreateTcpSock() { return CreateOne(&INetManager::CreateTcpSock); }

std::shared_ptr<ITcpSock> NetManagerMulti::CreateTcpSecureSock() {
  return CreateOne(&INetManager::CreateTcpSecureSock);
}

std::shared_ptr<ITcpListenSock> NetManagerMulti::CreateTcpListenSock() {
  return CreateOne(&INetManager::CreateTcpListenSock);
}

std::vector<std::shared_ptr<IUdpSock>> NetManagerMulti::CreateUdpSocks(uint64_t n) {
  return CreateList(n, &INetManager::CreateUdpSock);
}

std::vector<std::shared_ptr<ITcpSock>> NetManagerMulti::CreateTcpSocks(uint64_t n) {
  return CreateList(n, &INetManager::CreateTcpSock);
}

std::vector<std::shared_ptr<ITcpSock>> NetManagerMulti::CreateTcpSecureSocks(uint64_t n) {
  return CreateList(n, &INetManager::CreateTcpSecureSock);
}

std::vector<std::shared_ptr<ITcpListenSock>> NetManagerMulti::CreateTcpListenSocks(uint64_t n) {
  return CreateList(n, &INetManager::CreateTcpListenSock);
}

}  // namespace Network
