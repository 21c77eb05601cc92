#pragma once
// Stands in for the socket service loop until the socket layer is built: it keeps its name and
// runs no thread, so nothing can create sockets on it yet. INetManager::Create returns it.

#include <string>
#include <string_view>

#include "net/net_manager.h"

namespace Network {

class NetManagerStandIn final : public INetManager {
 public:
  explicit NetManagerStandIn(std::wstring_view name) : _name(name) {}

  const std::wstring& GetName() const override { return _name; }

 private:
  const std::wstring _name;
};

}  // namespace Network
