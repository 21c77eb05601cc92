#include "net/net_manager_stand_in.h"

#include <memory>

namespace Network {

std::unique_ptr<INetManager> INetManager::Create(std::wstring_view name, bool autostart, uint32_t threadCount,
                                                 bool postProcessing) {
  // No service thread to start or to size yet.
  (void)autostart;
  (void)threadCount;
  (void)postProcessing;
  return std::make_unique<NetManagerStandIn>(name);
}

}  // namespace Network
