/*
 * Picks the loop type by thread count: 0 or 1 gives a single loop, 2 or more a manager with one
 * loop per thread.
 */
#include "net/loop/net_manager.h"
#include "net/loop/net_manager_multi.h"

namespace Network {

std::unique_ptr<INetManager> INetManager::Create(std::wstring_view name, bool autostart, uint32_t threads,
                                                 bool postProcess) {
  if (threads > 1) return std::make_unique<NetManagerMulti>(name, autostart, threads, postProcess);
  return std::make_unique<NetManager>(name, autostart, postProcess);
}

}  // namespace Network
