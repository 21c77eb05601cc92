#pragma once
// A socket service loop: it creates the UDP, TCP, TLS and listening sockets of its users and
// runs all their handlers on its own service thread, which closes them when the loop is
// released. Create may be called from any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Network {

class INetManager {
 public:
  INetManager() = default;
  INetManager(const INetManager&) = delete;
  INetManager& operator=(const INetManager&) = delete;
  virtual ~INetManager() = default;

  // The loop's name, which its service thread carries.
  virtual const std::wstring& GetName() const = 0;

  // A loop named `name`: with a thread count of 0 or 1 one loop with one service thread,
  // started at once when `autostart` is set. The caller owns it.
  static std::unique_ptr<INetManager> Create(std::wstring_view name, bool autostart, uint32_t threadCount,
                                             bool postProcessing);
};

}  // namespace Network
