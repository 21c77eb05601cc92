#include "net/loop/net_manager_multi.h"

#include <algorithm>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "net/loop/net_manager.h"

namespace Network {

NetManagerMulti::NetManagerMulti(std::wstring_view name, bool autostart, uint32_t threads, bool postProcess)
    : _debugLog(GetEnvironmentDebugLog()),
      _logging(_debugLog && _debugLog->GetLoggingLevel() >= 4 && _debugLog->IsLogEnabled(L"NetManager")),
      _name(name) {
  LogWrite(_debugLog, 0,
           FormatWString(L"NetManagerMulti \"%ls\" created; logging is %ls", _name.c_str(), _logging ? L"ON" : L"OFF"));
  const uint32_t count = std::max<uint32_t>(2, threads);
  for (uint32_t i = 0; i < count; ++i) {
    auto child = std::make_shared<NetManager>(_name + L":" + std::to_wstring(i), false, postProcess);
    child->SetOwnerManager(this);
    _children.push_back(std::move(child));
  }
  if (autostart) Start();
}

NetManagerMulti::~NetManagerMulti() {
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

uint64_t NetManagerMulti::GetLoad() const {
  uint64_t sum = 0;
  for (const std::shared_ptr<INetManagerImpl>& child : _children) sum += child->GetLoad();
  return sum;
}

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

}  // namespace Network
